// The window's reader and writer of the unit's memories: the requests and pauses of slot
// selection, the replies as the receive handler stores them, Save's commands to write back.
#include "protocol/commands.h"
#include "recordinglink.h"
#include "windows/linkmemorykeeper.h"

#include <QTest>

using namespace vesk;
using namespace vesk::test;

namespace {

// A link whose unit answers "J n" and "K n" from its memories, as the receive handler would
// store the replies; a slot in silentSlot answers nothing.
struct Unit {
    RecordingLink link;
    SharedState shared;
    MainValues main;
    LinkMemoryKeeper keeper{link, shared, main};
    std::array<MemorySnapshot::Memory, 4> memories{
        {{"VVV DE QZ BEACON", 30}, {"CQ CQ TEST", 60}, {"", 5}, {"TEST 73", 65535}}};
    int silentSlot = 0;

    Unit()
    {
        shared.outputMode = 2;
        main.toneFrequency = 700;
        link.onWrite = [this](const QByteArray &line) {
            const int slot = line.mid(1, 1).toInt();
            if (slot == silentSlot)
                return;
            if (line.startsWith('J'))
                shared.slotText[slot] = memories[slot - 1].text;
            else if (line.startsWith('K'))
                shared.slotRepeat[slot] = qint16(memories[slot - 1].repeat);
        };
    }

    // The pause kept after each written line (the last up to now).
    QList<qint64> pauses() const
    {
        const auto &written = link.written();
        QList<qint64> result;
        for (qsizetype i = 0; i < written.size(); ++i)
            result << (i + 1 < written.size() ? written[i + 1].atMs : link.now()) - written[i].atMs;
        return result;
    }
};

QList<QByteArray> requests(int lastSlot)
{
    QList<QByteArray> lines{command::request('L'), command::request('M'), command::request('N')};
    for (int slot = 1; slot <= lastSlot; ++slot)
        lines << command::slotText(slot) << command::slotRepeat(slot);
    return lines;
}

} // namespace

class TestLinkMemoryKeeper : public QObject {
    Q_OBJECT
private slots:
    void readsWithSlotSelectionsPauses();
    void anUnreportedMemoryFailsTheRead();
    void restoresWithSavesCommands();
    void aFailedWriteStopsTheRestore();
};

void TestLinkMemoryKeeper::readsWithSlotSelectionsPauses()
{
    Unit unit;
    MemorySnapshot snapshot;
    QString why;
    QVERIFY(unit.keeper.read(&snapshot, &why));

    QCOMPARE(unit.link.lines(), requests(4));
    QCOMPARE(snapshot.memories, unit.memories);
    QCOMPARE(snapshot.tone, 700.0);
    QCOMPARE(snapshot.outputMode, 2);
    const QList<qint64> pauses = unit.pauses();
    for (qsizetype i = 0; i < pauses.size(); ++i)
        QVERIFY2(pauses[i] >= exchangeOf(unit.link.lines()[i].at(0)).pauseMs,
                 qPrintable(QString::number(i)));
}

// A memory still holding what an earlier reply left is not taken for the unit's answer.
void TestLinkMemoryKeeper::anUnreportedMemoryFailsTheRead()
{
    Unit unit;
    unit.silentSlot = 3;
    unit.shared.slotRepeat[3] = 45; // from an earlier selection
    MemorySnapshot snapshot;
    QString why;
    QVERIFY(!unit.keeper.read(&snapshot, &why));
    QCOMPARE(why, QStringLiteral("the device did not report memory 3."));
    QCOMPARE(unit.link.lines(), requests(3));
}

void TestLinkMemoryKeeper::restoresWithSavesCommands()
{
    Unit unit;
    MemorySnapshot saved;
    saved.memories = unit.memories;
    saved.tone = 650;
    QString why;
    QVERIFY(unit.keeper.restore(saved, &why));

    QList<QByteArray> expected;
    for (int slot = 1; slot <= 4; ++slot)
        expected << command::storeSlot(slot, saved.memories[slot - 1].repeat,
                                       saved.memories[slot - 1].text);
    expected << command::toneFrequency(650);
    QCOMPARE(unit.link.lines(), expected);
    const QList<qint64> pauses = unit.pauses();
    QCOMPARE(pauses.size(), 5);
    for (int i = 0; i < 4; ++i)
        QVERIFY(pauses[i] >= 500);
    QVERIFY(pauses[4] >= 200);
}

void TestLinkMemoryKeeper::aFailedWriteStopsTheRestore()
{
    Unit unit;
    unit.link.failFrom(1);
    MemorySnapshot saved;
    QString why;
    QVERIFY(!unit.keeper.restore(saved, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(unit.link.lines().size(), 1);
    QCOMPARE(unit.link.refused(), 1);
}

QTEST_MAIN(TestLinkMemoryKeeper)
#include "tst_linkmemorykeeper.moc"
