// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/portwatch.h"

#include "protocol/replies.h"

#include <QSignalSpy>
#include <QTest>

using namespace vesk;

namespace {

// Drives a PortWatch through losses, looks, trials and suspensions, and checks the device lines
// shown for a lost and a returned unit. A row of steps is a string of words: Watch::run turns each
// word into a call on the watch, stateName names the state it left, and the joined trace is
// compared with the expected one. Looks arrive as a signal from the event loop, so the tests wait
// for them with a QSignalSpy. Each row starts with a fresh watch, which begins connected.
QString stateName(PortWatch::State state)
{
    switch (state) {
    case PortWatch::State::Connected:
        return QStringLiteral("connected");
    case PortWatch::State::Waiting:
        return QStringLiteral("waiting");
    case PortWatch::State::Trying:
        return QStringLiteral("trying");
    case PortWatch::State::Suspended:
        return QStringLiteral("suspended");
    }
    return {};
}

// A watch driven step by step, its looks due at once.
struct Watch {
    // Declared before the spy, because members are built in this order and the spy connects to the
    // watch in its initializer.
    PortWatch watch;
    QSignalSpy looks{&watch, &PortWatch::look};

    Watch() { watch.setLookInterval(0); }

    // Runs the steps and tells what each one did: the state it left and, for a loss, whether
    // it was news; for "look", whether a look came.
    QString run(const QString &steps)
    {
        QStringList trace;
        for (const QString &step : steps.split(u' ')) {
            QString did;
            // The returned bool becomes the prefix "news ", with its own blank, so a first loss
            // reads "news waiting" and a repeated one just "waiting".
            if (step == QLatin1String("lost"))
                did = watch.lost(QStringLiteral("50731")) ? QStringLiteral("news ") : QString();
            else if (step == QLatin1String("look"))
                did = lookCame() ? QStringLiteral("look ") : QStringLiteral("no look ");
            else if (step == QLatin1String("ready") || step == QLatin1String("failed"))
                watch.tried(step == QLatin1String("ready"));
            else if (step == QLatin1String("suspend"))
                watch.suspend();
            else if (step == QLatin1String("reopened") || step == QLatin1String("unopened"))
                watch.resume(step == QLatin1String("reopened"));
            // The state is added after every word, even one that matches no branch above, so the
            // trace has as many entries as the row has steps.
            trace << did + stateName(watch.state());
        }
        return trace.join(QStringLiteral(", "));
    }

    bool lookCame()
    {
        // The spy keeps the looks of earlier steps, so this step is judged by the growth of the
        // count, not by the count itself.
        const qsizetype before = looks.size();
        // Without this check, a step that expects no look would sit out the full two seconds.
        if (watch.isLooking())
            looks.wait(2000);
        QCoreApplication::processEvents(); // a second look would be due now
        // Exactly one more look counts as "look"; none, or two at once, gives "no look".
        return looks.size() == before + 1;
    }
};

} // namespace

class TestPortWatch : public QObject {
    Q_OBJECT
private slots:
    void steps_data();
    void steps();
    void looksAtMostOnceASecond();
    void lostSerialIsTheConnectedUnits();
    void deviceLines_data();
    void deviceLines();
};

void TestPortWatch::steps_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("trace");

    QTest::newRow("a connected unit is not looked for") << "look"
                                                        << "no look connected";
    QTest::newRow("loss of a connected unit is news") << "lost"
                                                      << "news waiting";
    QTest::newRow("a look tries the port") << "lost look"
                                           << "news waiting, look trying";
    QTest::newRow("no second look while a trial runs")
        << "lost look look"
        << "news waiting, look trying, no look trying";
    QTest::newRow("a failed trial waits and looks again")
        << "lost look failed look"
        << "news waiting, look trying, waiting, look trying";
    QTest::newRow("a ready trial connects and stops looking")
        << "lost look ready look"
        << "news waiting, look trying, connected, no look connected";
    QTest::newRow("the next loss is news again")
        << "lost look ready lost"
        << "news waiting, look trying, connected, news waiting";
    QTest::newRow("loss while waiting is not news") << "lost lost"
                                                    << "news waiting, waiting";
    // The loss neither counts as news nor ends the trial: the state stays trying until "failed"
    // reports the outcome and the watch waits again.
    QTest::newRow("loss during a trial is not news")
        << "lost look lost failed"
        << "news waiting, look trying, trying, waiting";
    QTest::newRow("a suspended watch never looks") << "lost suspend look"
                                                   << "news waiting, suspended, no look suspended";
    // Both outcomes reach tried() after suspend() and leave the state suspended, so a late "ready"
    // cannot connect a port that was given up meanwhile.
    QTest::newRow("a trial overtaken by suspension is void")
        << "lost look suspend ready failed look"
        << "news waiting, look trying, suspended, suspended, suspended, no look suspended";
    QTest::newRow("loss while suspended is not news") << "suspend lost"
                                                      << "suspended, suspended";
    QTest::newRow("reopened after suspension: connected")
        << "lost suspend reopened look"
        << "news waiting, suspended, connected, no look connected";
    QTest::newRow("not reopened after suspension: waits and looks")
        << "suspend unopened look"
        << "suspended, waiting, look trying";
    // resume() acts in the suspended state alone. "reopened" leaves a connected watch connected,
    // and "unopened" leaves a waiting one waiting.
    QTest::newRow("resuming what was not suspended does nothing")
        << "reopened lost unopened"
        << "connected, news waiting, waiting";
    // tried() counts only while trying, so "failed" does not disconnect a connected watch and
    // "ready" does not connect a waiting one.
    QTest::newRow("a report without a trial does nothing") << "failed lost ready"
                                                           << "connected, news waiting, waiting";
}

void TestPortWatch::steps()
{
    QFETCH(QString, steps);
    QFETCH(QString, trace);
    Watch w;
    QCOMPARE(w.run(steps), trace);
}

// The wait for a lost unit costs one timer of a second between trials, never a spin.
void TestPortWatch::looksAtMostOnceASecond()
{
    PortWatch watch;
    QCOMPARE(watch.lookInterval(), 1000);
    QVERIFY(!watch.isLooking());
    watch.lost(QString());
    QVERIFY(watch.isLooking());
    // The spy can be attached after lost(), because the timer cannot fire until wait() runs the
    // event loop.
    QSignalSpy looks(&watch, &PortWatch::look);
    QVERIFY(looks.wait(5000));
    // The timer has stopped with the look and starts again only when the trial is reported as
    // failed, so a slow trial never overlaps a second look.
    QVERIFY(!watch.isLooking());
    watch.tried(false);
    QVERIFY(watch.isLooking());
}

void TestPortWatch::lostSerialIsTheConnectedUnits()
{
    PortWatch watch;
    watch.setLookInterval(0);
    QSignalSpy looks(&watch, &PortWatch::look);
    watch.lost(QStringLiteral("50731"));
    QVERIFY(looks.wait(2000));
    watch.lost(QStringLiteral("60000")); // a unit that identified itself in the trial, gone again
    // The first serial is kept, since reconnectedDeviceLineText compares a returning unit with the
    // one that was really connected.
    QCOMPARE(watch.lostSerial(), QStringLiteral("50731"));
}

void TestPortWatch::deviceLines_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("lostSerial");
    QTest::addColumn<QString>("line");

    QTest::newRow("the same unit")
        << "50731"
        << "50731"
        << "Device : DA10 (S/N 50731)          FW : 1.23           Port : COM7";
    // With no serial known for the lost unit there is nothing to compare, so the ordinary line is
    // used and not "Another unit".
    QTest::newRow("a unit that never identified itself was lost")
        << "50731"
        << ""
        << "Device : DA10 (S/N 50731)          FW : 1.23           Port : COM7";
    // A different serial changes the label and adds the old one; the gaps shrink to five blanks
    // each from ten and eleven.
    QTest::newRow("another unit")
        << "60000"
        << "50731"
        << "Another unit : DA10 (S/N 60000, was 50731)     FW : 1.23     Port : COM7";
}

void TestPortWatch::deviceLines()
{
    QFETCH(QString, serial);
    QFETCH(QString, lostSerial);
    QFETCH(QString, line);
    SharedState shared;
    shared.deviceModel = QStringLiteral("DA10");
    shared.firmwareVersion = QStringLiteral("1.23");
    shared.serialText = serial;
    shared.comPort = 7;
    QCOMPARE(reconnectedDeviceLineText(shared, lostSerial), line);
    QCOMPARE(waitingDeviceLineText(7),
             QStringLiteral("disconnected, waiting for the unit on COM7"));
}

// This main creates a QCoreApplication without a GUI; the timer and QSignalSpy::wait need its
// event loop.
QTEST_GUILESS_MAIN(TestPortWatch)
#include "tst_portwatch.moc"
