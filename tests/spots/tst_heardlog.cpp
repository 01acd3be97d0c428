// SPDX-License-Identifier: GPL-3.0-or-later
// The heard log: bounded by its rotation with the newest spots kept, a line cut short costing
// that spot alone, and reads after a time in pages.
#include "heardlog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk::spots;

namespace {

HeardEntry entry(int second, int snr = 15)
{
    return {QDateTime(QDate(2026, 12, 17), QTime(10, 0, second), Qt::UTC),
            "QZ1XYZ/B",
            "KM3T-2",
            28263.9,
            snr,
            18};
}

QList<int> seconds(const QList<HeardEntry> &entries)
{
    QList<int> out;
    for (const HeardEntry &e : entries)
        out << e.time.time().second();
    return out;
}

} // namespace

class TestHeardLog : public QObject {
    Q_OBJECT
private slots:
    void rotationKeepsTheNewest();
    void lineCutShortCostsThatSpotAlone();
    void readsAfterATimeInPages();
};

void TestHeardLog::rotationKeepsTheNewest()
{
    QTemporaryDir dir;
    const qint64 lineBytes = heardEntryLine(entry(0)).size() + 1;
    HeardLog log(dir.filePath("heard/unit-65.log"), 3 * lineBytes);
    for (int second = 0; second < 10; ++second)
        QVERIFY2(log.append(entry(second)), qPrintable(log.error()));
    QVERIFY(QFileInfo(log.path()).size() <= 3 * lineBytes);
    QVERIFY(QFileInfo(log.path() + ".1").size() <= 3 * lineBytes);
    // What is kept: the newest, in order, across both files.
    QCOMPARE(seconds(log.entries({})), (QList<int>{6, 7, 8, 9}));
    QCOMPARE(log.last()->time.time().second(), 9);
    // Kept across a restart: a new log on the same file reads the same.
    QCOMPARE(HeardLog(log.path(), 3 * lineBytes).last(), log.last());
}

void TestHeardLog::lineCutShortCostsThatSpotAlone()
{
    QTemporaryDir dir;
    HeardLog log(dir.filePath("unit-65.log"));
    QVERIFY(log.append(entry(1)));
    QFile file(log.path());
    QVERIFY(file.open(QIODevice::Append));
    file.write(heardEntryLine(entry(2)).left(30)); // a power loss in the middle of a write
    file.close();
    QVERIFY(log.append(entry(3, 25)));
    QCOMPARE(seconds(log.entries({})), (QList<int>{1, 3}));
    QCOMPARE(log.last()->snrDb, 25);
    QVERIFY(!heardEntryFromLine("{\"time\":\"yesterday\",\"khz\":1,\"snr\":1,\"spotter\":\"X\"}"));
}

void TestHeardLog::readsAfterATimeInPages()
{
    QTemporaryDir dir;
    HeardLog log(dir.filePath("unit-65.log"));
    for (int second = 0; second < 6; ++second)
        QVERIFY(log.append(entry(second)));
    bool more = false;
    QCOMPARE(seconds(log.entries(entry(1).time, 3, &more)), (QList<int>{2, 3, 4}));
    QVERIFY(more);
    QCOMPARE(seconds(log.entries(entry(4).time, 3, &more)), QList<int>{5});
    QVERIFY(!more);
}

QTEST_APPLESS_MAIN(TestHeardLog)
#include "tst_heardlog.moc"
