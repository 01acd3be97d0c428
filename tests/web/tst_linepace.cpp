// SPDX-License-Identifier: GPL-3.0-or-later
// The pace of the server's refusal lines: a bound a second, the lines left out told later.
#include "linepace.h"

#include <QTest>

using vesk::web::LinePace;

class TestLinePace : public QObject {
    Q_OBJECT
private slots:
    void paced_data();
    void paced();
};

void TestLinePace::paced_data()
{
    QTest::addColumn<QList<qint64>>("times"); // ms of each line, in order
    QTest::addColumn<int>("written");
    QTest::addColumn<QList<qint64>>("toldLeftOut"); // what each written line tells, in order

    const int bound = LinePace::LinesPerSecond;
    QTest::newRow("a few lines, all written")
        << QList<qint64>{0, 10, 999} << 3 << QList<qint64>{0, 0, 0};
    QTest::newRow("a burst in one second: the bound, the rest left out")
        << QList<qint64>(bound + 5, 500) << bound << QList<qint64>(bound, 0);
    QList<qint64> burstThenLater(bound + 7, 100);
    burstThenLater << 1100;
    QList<qint64> told(bound, 0);
    told << 7;
    QTest::newRow("the next second tells how many were left out")
        << burstThenLater << bound + 1 << told;
}

void TestLinePace::paced()
{
    QFETCH(QList<qint64>, times);
    QFETCH(int, written);
    QFETCH(QList<qint64>, toldLeftOut);

    LinePace pace;
    QList<qint64> told;
    for (qint64 time : times)
        if (pace.take(time))
            told << pace.takeLeftOut();
    QCOMPARE(told.size(), written);
    QCOMPARE(told, toldLeftOut);
}

QTEST_APPLESS_MAIN(TestLinePace)
#include "tst_linepace.moc"
