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

// What the unit answers to a request: its parameters (output mode 2, tone 700 Hz, the knob not
// reversed, speed 20), "J n" or "K n" from its memories; the records as they come on the wire.
// Nothing for the silent request or another line.
QByteArray replyTo(const QByteArray &line, const Memories &memories, const QByteArray &silent = {})
{
    if (line == silent)
        return {};
    const QByteArray parameters = QByteArrayLiteral("L2 M700 N0 O20");
    if (line.size() == 3 && parameters.contains(line.left(1)))
        return '#' + parameters.mid(parameters.indexOf(line.at(0))).split(' ').first() + "\r\n";
    const int slot = line.mid(1, 1).toInt();
    if (slot < 1 || slot > 4)
        return {};
    const MemorySnapshot::Memory &memory = memories[slot - 1];
    if (line.startsWith('J'))
        return "#J" + QByteArray::number(slot) + memory.text.toLatin1() + "\r\n";
    if (line.startsWith('K'))
        return "#K" + QByteArray::number(slot) + ' ' + QByteArray::number(memory.repeat) + "\r\n";
    return {};
}

// A link whose unit answers at once from the memories it holds, its records read by the
// receive handler's rule; "C" stores a memory unless the unit ignores stores.
struct Unit {
    RecordingLink link;
    SharedState shared;
    MainValues main;
    LinkMemoryKeeper keeper{link, shared, main};
    Memories held = UnitMemories;
    bool ignoresStores = false;

    Unit()
    {
        link.onWrite = [this](const QByteArray &line) {
            if (line.startsWith('C') && !ignoresStores) {
                const QList<QByteArray> fields = line.trimmed().mid(1).split(' ');
                held[fields[0].toInt() - 1] = {QString::fromLatin1(line.trimmed().mid(
                                                   fields[0].size() + fields[1].size() + 3)),
                                               fields[1].toInt()};
            }
            const QString reply = QString::fromLatin1(replyTo(line, held));
            interpretRead(reply, shared, main);
            keeper.exchange().received(reply);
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

// The main window on a port whose unit answers a little later (10 ms unless told), so that its
// records are read by the window's receive handler during the keeper's pauses or after them.
struct Window {
    SharedState shared;
    FakeServices services;
    FakeSerialPort *port = nullptr;
    std::unique_ptr<Form1> form;
    std::unique_ptr<LinkMemoryKeeper> keeper;
    Memories memories = UnitMemories;
    QByteArray silent; // the request the unit leaves unanswered
    int replyDelayMs = 10;

    Window()
    {
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        port->setPort(2, FakeSerialPort::Behaviour::Device);
        form = std::make_unique<Form1>(shared, services, std::move(fake));
        keeper = LinkMemoryKeeper::of(*form);
        port->onWrite = [this](const QByteArray &line) {
            const QByteArray reply = replyTo(line, memories, silent);
            if (!reply.isEmpty())
                QTimer::singleShot(replyDelayMs, port, [this, reply] { port->arrive(reply); });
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
    QList<QByteArray> lines{command::request('L'), command::request('M'), command::request('N'),
                            command::request('O')};
    for (int slot = 1; slot <= lastSlot; ++slot)
        lines << command::slotText(slot) << command::slotRepeat(slot);
    return lines;
}

} // namespace

class TestLinkMemoryKeeper : public QObject {
    Q_OBJECT
private slots:
    void readsWithSlotSelectionsPauses();
    void readsWhatTheWindowsReceiveHandlerStores_data();
    void readsWhatTheWindowsReceiveHandlerStores();
    void anUnreportedMemoryFailsTheRead();
    void restoresWithSavesCommands();
    void aMemoryTheUnitDidNotStoreFailsTheRestore();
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

// An interval of 0 is a memory that never repeats; a reply later than its request's pause is
// still the reply.
void TestLinkMemoryKeeper::readsWhatTheWindowsReceiveHandlerStores_data()
{
    QTest::addColumn<int>("replyDelayMs");
    QTest::addColumn<Memories>("memories");
    QTest::newRow("prompt replies") << 10 << UnitMemories;
    QTest::newRow("a memory that never repeats")
        << 10 << Memories{{{"HELLO", 0}, {"CQ CQ TEST", 40000}, {"", 0}, {"TEST 73", 65535}}};
    QTest::newRow("replies later than the pauses") << 400 << UnitMemories;
}

void TestLinkMemoryKeeper::readsWhatTheWindowsReceiveHandlerStores()
{
    QFETCH(int, replyDelayMs);
    QFETCH(Memories, memories);
    Window window;
    QVERIFY(window.connect());
    window.replyDelayMs = replyDelayMs;
    window.memories = memories;
    MemorySnapshot snapshot;
    QString why;
    QVERIFY2(window.keeper->read(&snapshot, &why), qPrintable(why));
    QCOMPARE(snapshot.memories, memories);
}

// A memory still holding what an earlier reply left is not taken for the unit's answer.
void TestLinkMemoryKeeper::anUnreportedMemoryFailsTheRead()
{
    Window window;
    QVERIFY(window.connect());
    window.silent = command::slotRepeat(3);
    window.shared.slotRepeat[3] = 45; // from an earlier selection
    MemorySnapshot snapshot;
    QString why;
    QVERIFY(!window.keeper->read(&snapshot, &why));
    QCOMPARE(why, QStringLiteral("the device did not answer \"K3\" within 2 s."));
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
    // Then what was stored is read back.
    for (int slot = 1; slot <= 4; ++slot)
        expected << command::slotText(slot) << command::slotRepeat(slot);
    QCOMPARE(unit.link.lines(), expected);
    const QList<qint64> pauses = unit.pauses();
    for (int i = 0; i < 4; ++i)
        QVERIFY(pauses[i] >= 500);
    QVERIFY(pauses[4] >= 200);
}

void TestLinkMemoryKeeper::aMemoryTheUnitDidNotStoreFailsTheRestore()
{
    Unit unit;
    unit.ignoresStores = true;
    MemorySnapshot saved;
    saved.memories = UnitMemories;
    saved.memories[1] = {"QRV", 0};
    QString why;
    QVERIFY(!unit.keeper.restore(saved, &why));
    QVERIFY2(why.startsWith("the unit did not store memory 2"), qPrintable(why));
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
