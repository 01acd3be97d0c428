// SPDX-License-Identifier: GPL-3.0-or-later
// The advice for a serial device the user may not open: joining the device's group is advised
// only to a user whose account is not in it.
#include "port/portaccess.h"

#include <QtTest>

using namespace vesk;

// Passes hand-built DeviceAccess values to permissionAdvice() and checks the wording that comes
// back. Each row gives a phrase the advice must contain and one it must not, so that advice meant
// for another case is caught too.
Q_DECLARE_METATYPE(vesk::DeviceAccess)

class TestPortAccess : public QObject {
    Q_OBJECT
private slots:
    void advice_data();
    void advice();
};

void TestPortAccess::advice_data()
{
    QTest::addColumn<DeviceAccess>("access");
    QTest::addColumn<QString>("advice");
    QTest::addColumn<QString>("notAdvised");

    // The values are positional: the group's name, whether the mode lets the group in, whether
    // this program runs in the group, and whether the account belongs to it.
    QTest::newRow("not in the group: join it")
        << DeviceAccess{"dialout", true, false, false}
        << "add your user to the group dialout with \"sudo usermod -aG dialout $USER\" and log in "
           "again"
        << "newgrp";
    QTest::newRow("joined since the login: log in again")
        << DeviceAccess{"dialout", true, false, true}
        << "your user is in the group dialout since this login began: log in again"
        << "usermod";
    QTest::newRow("another group (uucp)")
        << DeviceAccess{"uucp", true, false, false} << "add your user to the group uucp"
        << "dialout";
    QTest::newRow("in the group already, yet refused")
        << DeviceAccess{"dialout", true, true, true}
        << "although this program runs in the device's group dialout"
        << "usermod";
    QTest::newRow("mode 0600: the group does not help")
        << DeviceAccess{"dialout", false, false, false}
        << "its mode lets only its owner read and write it"
        << "usermod";
    // With nothing known, the advice falls back to the group dialout.
    QTest::newRow("group unknown") << DeviceAccess{} << "add your user to the group dialout"
                                   << "newgrp";
}

void TestPortAccess::advice()
{
    QFETCH(DeviceAccess, access);
    QFETCH(QString, advice);
    QFETCH(QString, notAdvised);
    const QString text = permissionAdvice(access);
    // Only the opening and one phrase are compared, so the rest of the sentence can change without
    // touching the table.
    QVERIFY2(text.startsWith("permission denied (") && text.contains(advice), qPrintable(text));
    QVERIFY2(!text.contains(notAdvised), qPrintable(text));
}

QTEST_APPLESS_MAIN(TestPortAccess)
#include "tst_portaccess.moc"
