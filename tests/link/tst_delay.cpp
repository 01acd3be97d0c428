// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/delay.h"

#include <QElapsedTimer>
#include <QTest>

using namespace vesk;

// Measures how long WaitTimer::Delay blocks while other events run inside it. A single-shot timer
// started before the outer Delay fires within that wait and calls Delay again, on the same timer
// or on another one. On the same timer the outer call ends with the nested one; on another it
// keeps its full length.
class TestDelay : public QObject {
    Q_OBJECT
private slots:
    void nestedWaitEndsTheOuterOne_data();
    void nestedWaitEndsTheOuterOne();
    void waitsOfTwoWindowsAreIndependent();
    void nonPositivePauseReturns();
};

void TestDelay::nestedWaitEndsTheOuterOne_data()
{
    QTest::addColumn<int>("outer");
    QTest::addColumn<int>("nestedAt"); // -1: no nested wait
    QTest::addColumn<int>("inner");
    QTest::addColumn<int>("atLeast");
    QTest::addColumn<int>("below"); // wide margin: only shows the outer pause did not run out

    QTest::newRow("no nesting: full length") << 300 << -1 << 0 << 300 << 5000;
    // The nested wait starts at 100 ms and takes 50, so the outer call returns after 150 ms at the
    // earliest, well before its own 1000.
    QTest::newRow("short nested wait cuts a long pause") << 1000 << 100 << 50 << 150 << 900;
    // The outer 100 ms pass during the nested wait, but the outer call can't return before the
    // nested one does, at 20 + 300 = 320 ms.
    QTest::newRow("long nested wait outlasts a short pause") << 100 << 20 << 300 << 320 << 5000;
}

void TestDelay::nestedWaitEndsTheOuterOne()
{
    QFETCH(int, outer);
    QFETCH(int, nestedAt);
    QFETCH(int, inner);
    QFETCH(int, atLeast);
    QFETCH(int, below);

    WaitTimer wait;
    bool innerDone = false;
    if (nestedAt >= 0)
        QTimer::singleShot(nestedAt, [&] {
            wait.Delay(inner);
            innerDone = true;
        });
    QElapsedTimer clock;
    clock.start();
    wait.Delay(outer);
    const qint64 took = clock.elapsed();
    QVERIFY2(took >= atLeast, qPrintable(QString::number(took)));
    QVERIFY2(took < below, qPrintable(QString::number(took)));
    QCOMPARE(innerDone, nestedAt >= 0);
    QCOMPARE(wait.elapsed(), qint16(-1));
    QVERIFY(!wait.isWaiting());
}

void TestDelay::waitsOfTwoWindowsAreIndependent()
{
    WaitTimer main, firmware;
    // If the two shared their state, the main wait would end at about 70 ms instead of 400.
    QTimer::singleShot(20, [&] { firmware.Delay(50); });
    QElapsedTimer clock;
    clock.start();
    main.Delay(400);
    QVERIFY2(clock.elapsed() >= 400, qPrintable(QString::number(clock.elapsed())));
}

void TestDelay::nonPositivePauseReturns()
{
    WaitTimer wait;
    bool ran = false;
    // A queued call runs only when events are handled, so the flag proves that at least one of the
    // two pauses handled them.
    QMetaObject::invokeMethod(
        this, [&] { ran = true; }, Qt::QueuedConnection);
    wait.Delay(0);
    wait.Delay(-5);
    QVERIFY(ran); // pending events were still handled
    QVERIFY(!wait.isWaiting());
}

QTEST_MAIN(TestDelay)
#include "tst_delay.moc"
