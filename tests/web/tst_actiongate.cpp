// SPDX-License-Identifier: GPL-3.0-or-later
// The gate of vesk-web's actions: a long action waits until every unit is idle, what arrives
// meanwhile is held in order and let through behind it, and one long action runs at a time.
#include "actiongate.h"

#include <QTest>

using vesk::web::ActionGate;

class TestActionGate : public QObject {
    Q_OBJECT
private slots:
    void shortActionsPassWhileNothingIsLong();
    void longActionWaitsForIdleUnitsAndHoldsTheRest();
    void secondLongActionIsRefused();
};

namespace {

// The gate over units that are busy while busy is set; started records the order of starts.
struct Fixture {
    bool busy = false;
    QStringList started;
    ActionGate gate{[this] { return !busy; }};
    ActionGate::Start start(const QString &name)
    {
        return [this, name] { started.append(name); };
    }
};

} // namespace

void TestActionGate::shortActionsPassWhileNothingIsLong()
{
    Fixture f;
    f.busy = true;
    f.gate.submit(f.start("a"));
    f.gate.submit(f.start("b"));
    QCOMPARE(f.started, (QStringList{"a", "b"}));
}

void TestActionGate::longActionWaitsForIdleUnitsAndHoldsTheRest()
{
    Fixture f;
    f.busy = true;
    QVERIFY(f.gate.submitLong(f.start("firmware")));
    f.gate.submit(f.start("a"));
    f.gate.finished(); // an action ended, another still runs
    f.gate.submit(f.start("b"));
    QCOMPARE(f.started, QStringList());
    QVERIFY(f.gate.draining());

    f.busy = false;
    f.gate.finished();
    QCOMPARE(f.started, (QStringList{"firmware", "a", "b"}));
    QVERIFY(f.gate.longRunning());
    f.gate.submit(f.start("c")); // during the run: inside its waits
    QCOMPARE(f.started.last(), QStringLiteral("c"));
}

void TestActionGate::secondLongActionIsRefused()
{
    Fixture f;
    QVERIFY(f.gate.submitLong(f.start("first"))); // idle: starts at once
    QCOMPARE(f.started, QStringList{"first"});
    QVERIFY(!f.gate.submitLong(f.start("second")));
    f.gate.longFinished();
    f.gate.finished();
    QVERIFY(f.gate.submitLong(f.start("third")));
    QCOMPARE(f.started, (QStringList{"first", "third"}));
}

QTEST_MAIN(TestActionGate)
#include "tst_actiongate.moc"
