// SPDX-License-Identifier: GPL-3.0-or-later
// The server's connection limits: in total, per address, an IPv6 client by its /64.
#include "connectionlimits.h"

#include <QTest>

using vesk::web::ConnectionLimits;

class TestConnectionLimits : public QObject {
    Q_OBJECT
private slots:
    void counted_data();
    void counted();
    void closingMakesRoom();
    void withoutAddressOnlyTheTotal();
    void fromTheDescriptorLimit();
};

void TestConnectionLimits::counted_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<int>("admitted");
    // Limits of 4 in total and 2 per address.
    QTest::newRow("one address") << QStringList(5, QStringLiteral("192.0.2.1")) << 2;
    QTest::newRow("many addresses")
        << QStringList{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"} << 4;
    // The first three share 2001:db8:0:0::/64, where the limit of 2 admits two; 2001:db8:0:1::1
    // lies in another /64 and is the third.
    QTest::newRow("IPv6 of one /64")
        << QStringList{"2001:db8::1", "2001:db8::2", "2001:db8::ffff:1", "2001:db8:0:1::1"} << 3;
    QTest::newRow("IPv4 mapped into IPv6 is that IPv4 address")
        << QStringList{"::ffff:192.0.2.1", "192.0.2.1", "::ffff:192.0.2.1"} << 2;
}

void TestConnectionLimits::counted()
{
    QFETCH(QStringList, addresses);
    QFETCH(int, admitted);
    ConnectionLimits limits(4, 2);
    int open = 0;
    for (const QString &address : addresses)
        open += limits.open(QHostAddress(address)) ? 1 : 0;
    QCOMPARE(open, admitted);
    // A refused open must not be counted: five tries from one address leave a total of 2, not 5.
    QCOMPARE(limits.total(), admitted);
}

void TestConnectionLimits::closingMakesRoom()
{
    ConnectionLimits limits(4, 2);
    const QHostAddress client(QStringLiteral("127.0.0.1"));
    QVERIFY(limits.open(client) && limits.open(client));
    QVERIFY(!limits.open(client));
    limits.close(client);
    QVERIFY(limits.open(client));
    // Closing what was never counted changes nothing.
    limits.close(QHostAddress(QStringLiteral("127.0.0.2")));
    QCOMPARE(limits.total(), 2);
}

// The trusted proxy's connections: no bound of their own, but the total holds.
void TestConnectionLimits::withoutAddressOnlyTheTotal()
{
    ConnectionLimits limits(4, 2);
    QVERIFY(limits.open({}) && limits.open({}) && limits.open({}));
    QVERIFY(limits.open(QHostAddress(QStringLiteral("192.0.2.1"))));
    QVERIFY(limits.full());
    QVERIFY(!limits.open({}));
    limits.close({});
    QVERIFY(!limits.full());
    QVERIFY(limits.open({}));
}

void TestConnectionLimits::fromTheDescriptorLimit()
{
    QCOMPARE(ConnectionLimits::forDescriptors(64).totalLimit(), 32);
    QCOMPARE(ConnectionLimits::forDescriptors(64).perAddressLimit(), 8);
    QCOMPARE(ConnectionLimits::forDescriptors(1024).totalLimit(), ConnectionLimits::MaxTotal);
    QCOMPARE(ConnectionLimits::forDescriptors(1024).perAddressLimit(), 64);
    // Even 3 descriptors must leave room for one connection; a limit rounded down to 0 would
    // refuse everyone.
    QVERIFY(ConnectionLimits::forDescriptors(3).totalLimit() >= 1);
}

QTEST_MAIN(TestConnectionLimits)
#include "tst_connectionlimits.moc"
