// SPDX-License-Identifier: GPL-3.0-or-later
// The line log under the keying and heard logs: a read in pages that ends where the older file
// ends, and the words of a write that fails.
#include "state/linelog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk;

namespace {

// Three lines of two bytes a file: "1" "2" "3" go to the older file as "4" comes.
constexpr qint64 Bound = 6;

std::optional<int> number(QByteArrayView line)
{
    bool ok = false;
    const int value = line.toByteArray().toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

class TestLineLog : public QObject {
    Q_OBJECT
private slots:
    void pagesAcrossTheOlderFile_data();
    void pagesAcrossTheOlderFile();
    void aFailedWriteSaysWhy_data();
    void aFailedWriteSaysWhy();
};

void TestLineLog::pagesAcrossTheOlderFile_data()
{
    QTest::addColumn<bool>("evenOnly");
    QTest::addColumn<int>("max");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<bool>("more");
    QTest::newRow("all") << false << 10 << QList<int>{1, 2, 3, 4, 5} << false;
    QTest::newRow("exactly all") << false << 5 << QList<int>{1, 2, 3, 4, 5} << false;
    QTest::newRow("the older file, the newer for the next read")
        << false << 3 << QList<int>{1, 2, 3} << true;
    QTest::newRow("within the older file") << false << 2 << QList<int>{1, 2} << true;
    QTest::newRow("none asked") << false << 0 << QList<int>{} << true;
    QTest::newRow("more counts only the lines wanted") << true << 2 << QList<int>{2, 4} << false;
}

void TestLineLog::pagesAcrossTheOlderFile()
{
    QFETCH(bool, evenOnly);
    QFETCH(int, max);
    QFETCH(QList<int>, expected);
    QFETCH(bool, more);
    QTemporaryDir dir;
    LineLog log(dir.filePath("unit.log"), Bound);
    for (int i = 1; i <= 5; ++i)
        QVERIFY2(log.append(QByteArray::number(i)), qPrintable(log.error()));
    QVERIFY(QFile::exists(log.path() + ".1"));
    const LineLog::Taken<int> taken = [evenOnly](int n) { return !evenOnly || n % 2 == 0; };
    bool left = !more;
    QCOMPARE(log.oldest<int>(number, taken, max, &left), expected);
    QCOMPARE(left, more);
    QCOMPARE(log.newest<int>(number, taken), std::optional(evenOnly ? 4 : 5));
}

void TestLineLog::aFailedWriteSaysWhy_data()
{
    QTest::addColumn<QString>("blocker"); // a file, or a folder when it ends in '/'
    QTest::addColumn<QString>("logName");
    QTest::addColumn<int>("written"); // lines that go in before the failure
    QTest::addColumn<QString>("why");
    QTest::newRow("a file where the folder goes")
        << "keying"
        << "keying/unit.log" << 0 << "keying: cannot create the folder";
    QTest::newRow("a folder where the older file goes")
        << "unit.log.1/kept/"
        << "unit.log" << 3 << "unit.log: cannot rotate the log";
}

void TestLineLog::aFailedWriteSaysWhy()
{
    QFETCH(QString, blocker);
    QFETCH(QString, logName);
    QFETCH(int, written);
    QFETCH(QString, why);
    QTemporaryDir dir;
    if (blocker.endsWith('/'))
        QVERIFY(QDir(dir.path()).mkpath(blocker));
    else
        QVERIFY(QFile(dir.filePath(blocker)).open(QIODevice::WriteOnly));
    LineLog log(dir.filePath(logName), Bound);
    for (int i = 1; i <= written; ++i)
        QVERIFY2(log.append(QByteArray::number(i)), qPrintable(log.error()));
    QVERIFY(!log.append("4"));
    QCOMPARE(log.error(), dir.filePath(why));
    // Nothing written is lost, and the log writes again once the way is clear.
    QCOMPARE(log.oldest<int>(number, {}, 10).size(), written);
    if (blocker.endsWith('/'))
        QVERIFY(QDir(dir.filePath(blocker.section('/', 0, 0))).removeRecursively());
    else
        QVERIFY(QFile::remove(dir.filePath(blocker)));
    QVERIFY2(log.append("4"), qPrintable(log.error()));
    QVERIFY(log.error().isEmpty());
}

QTEST_APPLESS_MAIN(TestLineLog)
#include "tst_linelog.moc"
