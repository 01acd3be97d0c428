// SPDX-License-Identifier: GPL-3.0-or-later
// The window's reader and writer of the unit's memories: the requests and pauses of slot
// selection, the replies as the receive handler stores them, Save's commands to write back.
#include "fakeserialport.h"
#include "protocol/commands.h"
#include "protocol/replies.h"
#include "recordinglink.h"
#include "windows/form1.h"
#include "windows/linkmemorykeeper.h"

#include <QTest>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

using Memories = std::array<MemorySnapshot::Memory, 4>;

// Intervals above 32767 s, up to the 65535 the unit holds, among them.
const Memories UnitMemories{
    {{"VVV DE QZ BEACON", 30}, {"CQ CQ TEST", 40000}, {"", 5}, {"TEST 73", 65535}}};

// What the unit answers to "J n" or "K n" from its memories: the records as they come on the
// wire. Nothing for a silent slot or another line.
QByteArray replyTo(const QByteArray &line, const Memories &memories, int silentSlot)
{
    const int slot = line.mid(1, 1).toInt();
    if (slot < 1 || slot > 4 || slot == silentSlot)
        return {};
    const MemorySnapshot::Memory &memory = memories[slot - 1];
    if (line.startsWith('J'))
        return "#J" + QByteArray::number(slot) + memory.text.toLatin1() + "\r\n";
    if (line.startsWith('K'))
        return "#K" + QByteArray::number(slot) + ' ' + QByteArray::number(memory.repeat) + "\r\n";
    return {};
}

// A link whose unit answers at once, its records read by the receive handler's rule.
struct Unit {
    RecordingLink link;
    SharedState shared;
    MainValues main;
    LinkMemoryKeeper keeper{link, shared, main};

    Unit()
    {
        shared.outputMode = 2;
        main.toneFrequency = 700;
        link.onWrite = [this](const QByteArray &line) {
            interpretRead(QString::fromLatin1(replyTo(line, UnitMemories, 0)), shared, main);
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

// The main window on a port whose unit answers a little later, so that its records are read
// by the window's receive handler during the keeper's pauses.
struct Window {
    SharedState shared;
    FakeServices services;
    FakeSerialPort *port = nullptr;
    std::unique_ptr<Form1> form;
    std::unique_ptr<LinkMemoryKeeper> keeper;
    int silentSlot = 0;

    Window()
    {
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        port->setPort(2, FakeSerialPort::Behaviour::Device);
        form = std::make_unique<Form1>(shared, services, std::move(fake));
        keeper = std::make_unique<LinkMemoryKeeper>(*form, shared, form->mainValues());
        port->onWrite = [this](const QByteArray &line) {
            const QByteArray reply = replyTo(line, UnitMemories, silentSlot);
            if (!reply.isEmpty())
                QTimer::singleShot(10, port, [this, reply] { port->arrive(reply); });
        };
    }

    bool connect()
    {
        port->open(2);
        return QTest::qWaitFor([this] { return form->mainValues().deviceFound == 1; });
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
    void readsWhatTheWindowsReceiveHandlerStores();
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
    QCOMPARE(snapshot.memories, UnitMemories);
    QCOMPARE(snapshot.tone, 700.0);
    QCOMPARE(snapshot.outputMode, 2);
    const QList<qint64> pauses = unit.pauses();
    for (qsizetype i = 0; i < pauses.size(); ++i)
        QVERIFY2(pauses[i] >= exchangeOf(unit.link.lines()[i].at(0)).pauseMs,
                 qPrintable(QString::number(i)));
}

void TestLinkMemoryKeeper::readsWhatTheWindowsReceiveHandlerStores()
{
    Window window;
    QVERIFY(window.connect());
    MemorySnapshot snapshot;
    QString why;
    QVERIFY2(window.keeper->read(&snapshot, &why), qPrintable(why));
    QCOMPARE(snapshot.memories, UnitMemories);
}

// A memory still holding what an earlier reply left is not taken for the unit's answer.
void TestLinkMemoryKeeper::anUnreportedMemoryFailsTheRead()
{
    Window window;
    QVERIFY(window.connect());
    window.silentSlot = 3;
    window.shared.slotRepeat[3] = 45; // from an earlier selection
    MemorySnapshot snapshot;
    QString why;
    QVERIFY(!window.keeper->read(&snapshot, &why));
    QCOMPARE(why, QStringLiteral("the device did not report memory 3."));
    QList<QByteArray> written;
    for (const FakeSerialPort::Written &w : window.port->written)
        written << w.line;
    QCOMPARE(written, requests(3));
}

void TestLinkMemoryKeeper::restoresWithSavesCommands()
{
    Unit unit;
    MemorySnapshot saved;
    saved.memories = UnitMemories;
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
