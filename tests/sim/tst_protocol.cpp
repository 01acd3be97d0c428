// SPDX-License-Identifier: GPL-3.0-or-later
// The simulated unit's application protocol, over a real pseudo-terminal and QSerialPort.

#include "consoleport.h"
#include "qzsimprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>

namespace {

// Each match lowers occurrence by one and other events leave it alone, so 0 picks the first match
// and 1 the second. The result is -1 when there is no such match. Callers test for >= 0 to learn
// whether the event has happened yet, so test that before using the time in a subtraction.
double eventTime(const QzSim &sim, const QByteArray &event, int occurrence = 0)
{
    for (const QzSim::Record &record : sim.events())
        if (record.bytes == event && occurrence-- == 0)
            return record.ms;
    return -1;
}

// Collects the simulator's writes in log order into a new list. The list is a snapshot: log lines
// that arrive later are not in it, so callers first wait until the output they need has been
// logged.
QList<QzSim::Record> outRecords(const QzSim &sim)
{
    QList<QzSim::Record> out;
    for (const QzSim::Record &record : sim.log())
        if (record.direction == QzSim::Direction::Out)
            out.append(record);
    return out;
}

// Stops the process (SIGSTOP) and waits until it is stopped.
bool stopped(pid_t pid)
{
    // A successful kill() only means that the signal was sent. The process may still run for a
    // moment, which is why its state is polled below instead of returning true here.
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        // Opening the file anew in each round starts the read at the beginning and fetches the
        // current state, not the one seen before.
        stat.open(QIODevice::ReadOnly);
        // The last parenthesis counts because the name may contain one itself. In "4711 (qzsim) T
        // 1" it is at index 11, so the state is the character at 13. An empty read gives index -1,
        // an empty slice and therefore another round.
        const QByteArray fields = stat.readAll();
        stat.close();
        // "pid (name) state ...": the state follows the name's closing parenthesis.
        if (fields.mid(fields.lastIndexOf(')') + 2, 1) == "T")
            return true;
        QThread::msleep(5);
    }
    return false;
}

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    void identifiesItselfAfterBooting_data();
    void identifiesItselfAfterBooting();
    void answersRequests_data();
    void answersRequests();
    void storesWhatItIsGiven_data();
    void storesWhatItIsGiven();
    void memoryOutlivesReopening();
    void keysAtMorsePace();
    void wrongLineSettingsGiveGarbage_data();
    void wrongLineSettingsGiveGarbage();
    void sendsNothingWhileClosed();
    void reopenedAtOnceResetsTheUnit();
    void realtimePacesAtTheLineRate();
    void linkLeadsToThePortAndGoesAway();

    void silentUnitNeverSpeaks();
    void garbledRepliesKeepTheIdentification();
    void repliesCanBeDelayed();
    void unpluggedUnitVanishes();
    void unpluggedAtCloseVanishesBeforeTheNextOpen();
    void noiseFillsTheLineAtItsRate();
};

// A composed identification has a blank before its CR LF. A raw line is sent as given, with only
// CR LF added.
void TestProtocol::identifiesItselfAfterBooting_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("default") << QStringList() << IdLine;
    QTest::newRow("model, version, serial")
        << QStringList{"--model", "DA11", "--fw-version", "2.0.1", "--serial", "7"}
        << QByteArray("DA11 v2.0.1 S/N : 7 \r\n");
    QTest::newRow("raw line") << QStringList{"--id-line", "QZ99 v9 S/N : 1"}
                              << QByteArray("QZ99 v9 S/N : 1\r\n");
}

void TestProtocol::identifiesItselfAfterBooting()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);
    QzSim sim;
    QVERIFY2(sim.start(arguments), qPrintable(sim.error()));
    // The port is opened by hand because the identification itself is under test. START_AND_OPEN
    // leaves it already consumed, as the tests that read their first reply right after it show.
    ConsolePort port(sim.slavePath());
    QVERIFY2(port.open(), qPrintable(port.error()));
    QCOMPARE(port.readUntil("\r\n"), line);
    // The log line may trail the bytes on the wire.
    QVERIFY(sim.waitFor([](const QzSim &s) { return !outRecords(s).isEmpty(); }));
    // Unasked, and not before the unit has booted (800 ms after the open).
    const QList<QzSim::Record> out = outRecords(sim);
    // A single record means that the whole identification left in one write, so its timestamp is
    // that of the first byte as well.
    QCOMPARE(out.size(), 1);
    QVERIFY(eventTime(sim, "open") >= 0);
    QVERIFY(out.first().ms - eventTime(sim, "open") >= 800);
    QVERIFY(sim.received().isEmpty());
    QCOMPARE(port.readFor(300), line); // and only once
}

// The expected values are those of a unit that has just been started. The test starts a new
// simulator for each row, so no row sees what another one stored. A J reply puts the text straight
// after the slot digit, while a K reply has a blank before the number.
void TestProtocol::answersRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("L output mode") << QByteArray("L") << QByteArray("#L1\r\n");
    QTest::newRow("M tone") << QByteArray("M") << QByteArray("#M800\r\n");
    QTest::newRow("N reverse") << QByteArray("N") << QByteArray("#N0\r\n");
    QTest::newRow("O speed") << QByteArray("O") << QByteArray("#O20\r\n");
    QTest::newRow("J slot text") << QByteArray("J2") << QByteArray("#J2CQ CQ TEST\r\n");
    QTest::newRow("K slot repeat") << QByteArray("K4") << QByteArray("#K4 300\r\n");
    QTest::newRow("J empty slot") << QByteArray("J0") << QByteArray("#J0\r\n");
    QTest::newRow("T") << QByteArray("T") << QByteArray("#T\r\n");
}

void TestProtocol::answersRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QzSim sim;
    START_AND_OPEN(sim, port, {});
    port.send(request);
    QCOMPARE(port.readUntil("\r\n"), reply);
    // The simulator must have seen one line and no more. Its text comes without the CR LF that
    // send() adds.
    QCOMPARE(sim.receivedLines().size(), 1);
    QCOMPARE(sim.receivedLines().first().text, request);
}

// Every row sends its commands and then reads one value back. A command that must be ignored is
// recognised by the start-up value still being there, for example #N0 after H2 or #L1 after G6.
void TestProtocol::storesWhatItIsGiven_data()
{
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    // 25 characters three times make 75. The unit must keep the first 60, which are two full
    // rounds and the digits 0 to 9 of the third.
    const QByteArray text75 = QByteArray("0123456789ABCDEFGHIJKLMNO").repeated(3);
    QTest::newRow("C then J") << QList<QByteArray>{"C3 45 HELLO  WORLD "} << QByteArray("J3")
                              << QByteArray("#J3HELLO  WORLD \r\n");
    QTest::newRow("C then K") << QList<QByteArray>{"C3 45 HELLO"} << QByteArray("K3")
                              << QByteArray("#K3 45\r\n");
    QTest::newRow("C keeps 60 characters") << QList<QByteArray>{"C1 5 " + text75}
                                           << QByteArray("J1") << "#J1" + text75.left(60) + "\r\n";
    // The blank after the number decides: "C2 10 " carries an empty text and clears the slot,
    // while "C2 10" in the next row carries none and changes nothing, so the repeat stays at 60.
    QTest::newRow("C with an empty text")
        << QList<QByteArray>{"C2 10 "} << QByteArray("J2") << QByteArray("#J2\r\n");
    QTest::newRow("C without a text is ignored")
        << QList<QByteArray>{"C2 10"} << QByteArray("K2") << QByteArray("#K2 60\r\n");
    // The command is dropped as a whole. Reading the text shows that X was not stored although
    // only the number is out of range.
    QTest::newRow("C with a repeat too large is ignored")
        << QList<QByteArray>{"C2 70000 X"} << QByteArray("J2") << QByteArray("#J2CQ CQ TEST\r\n");
    QTest::newRow("F then M") << QList<QByteArray>{"F700"} << QByteArray("M")
                              << QByteArray("#M700\r\n");
    // A decimal comma is accepted and 750 is read back, while the stray letter in the next row
    // makes the unit keep its 800.
    QTest::newRow("F with a fraction")
        << QList<QByteArray>{"F750,4"} << QByteArray("M") << QByteArray("#M750\r\n");
    QTest::newRow("F not a number")
        << QList<QByteArray>{"F7x0"} << QByteArray("M") << QByteArray("#M800\r\n");
    QTest::newRow("H then N") << QList<QByteArray>{"H1"} << QByteArray("N")
                              << QByteArray("#N1\r\n");
    QTest::newRow("H 2 is ignored")
        << QList<QByteArray>{"H2"} << QByteArray("N") << QByteArray("#N0\r\n");
    QTest::newRow("G then L") << QList<QByteArray>{"G3"} << QByteArray("L")
                              << QByteArray("#L3\r\n");
    QTest::newRow("G 6 is ignored")
        << QList<QByteArray>{"G6"} << QByteArray("L") << QByteArray("#L1\r\n");
    QTest::newRow("configuration save")
        << QList<QByteArray>{"H1", "G5", "Q"} << QByteArray("L") << QByteArray("#L5\r\n");
}

void TestProtocol::storesWhatItIsGiven()
{
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QzSim sim;
    START_AND_OPEN(sim, port, {});
    for (const QByteArray &command : commands)
        port.send(command);
    port.send(request);
    QCOMPARE(port.readUntil("\r\n"), reply);
    // readFor() returns what has been heard so far together with what arrives in the next 200 ms.
    // The reply is therefore expected again, and an answer to any command would make the two
    // differ.
    QCOMPARE(port.readFor(200), reply); // the commands themselves are not answered
}

void TestProtocol::memoryOutlivesReopening()
{
    QzSim sim;
    {
        START_AND_OPEN(sim, port, {});
        port.send("C4 99 STORED");
        port.send("F1234");
        // Both commands must have reached the simulator before the block ends and closes the port,
        // otherwise the close could overtake them.
        QVERIFY(sim.waitFor([](const QzSim &s) { return s.receivedLines().size() == 2; }));
    }
    // Waiting for the logged close makes sure that the simulator has noticed it, so the open below
    // is a separate one. The case without this pause is tested in reopenedAtOnceResetsTheUnit().
    QVERIFY(sim.waitFor([](const QzSim &s) { return eventTime(s, "close") >= 0; }));
    ConsolePort port(sim.slavePath());
    QVERIFY2(port.open(), qPrintable(port.error()));
    QCOMPARE(port.readUntil("\r\n"), IdLine); // the reopen reset the unit
    // Without this the identification would still stand in front of the replies compared below.
    port.clear();
    port.send("J4");
    port.send("K4");
    port.send("M");
    // Reading up to the last reply compares all three at once, in the order of their requests.
    QCOMPARE(port.readUntil("#M1234\r\n"), QByteArray("#J4STORED\r\n#K4 99\r\n#M1234\r\n"));
}

void TestProtocol::keysAtMorsePace()
{
    // 60 wpm: a unit is 20 ms. Echoes leave when their character has been keyed: never early,
    // and (on a loaded machine) not absurdly late either.
    QzSim sim;
    START_AND_OPEN(sim, port, {});
    port.send("R60 PARIS");
    QCOMPARE(port.readUntil("#WS\r\n"), QByteArray("#WP\r\n#WA\r\n#WR\r\n#WI\r\n#WS\r\n"));
    QVERIFY(sim.waitFor([](const QzSim &s) { return s.sent().endsWith("#WS\r\n"); }));
    // The clock starts when the simulator received the request. Both times come from its own log,
    // so delays in this process do not count.
    const double requested = sim.receivedLines().first().ms;
    // The first line sent is the identification, so the echoes start at index 1.
    const QList<QzSim::Line> echoes = sim.sentLines().mid(1);
    QCOMPARE(echoes.size(), 5);
    const int endUnits[] = {11, 19, 29, 35, 43};
    for (int i = 0; i < 5; ++i) {
        const double after = echoes.at(i).ms - requested;
        // For P the limits are 219 ms and 2220 ms: 11 units of 20 ms, less one millisecond or plus
        // two seconds.
        QVERIFY2(after >= endUnits[i] * 20 - 1, qPrintable(QString::number(after)));
        QVERIFY2(after <= endUnits[i] * 20 + 2000, qPrintable(QString::number(after)));
    }
}

// The first two rows change only the speed and the last one only the stop bits, so each row has a
// single setting that differs from 19200 baud, 8 data bits, no parity and one stop bit.
void TestProtocol::wrongLineSettingsGiveGarbage_data()
{
    QTest::addColumn<qint32>("baud");
    QTest::addColumn<QSerialPort::DataBits>("dataBits");
    QTest::addColumn<QSerialPort::Parity>("parity");
    QTest::addColumn<QSerialPort::StopBits>("stopBits");

    QTest::newRow("9600") << 9600 << QSerialPort::Data8 << QSerialPort::NoParity
                          << QSerialPort::OneStop;
    QTest::newRow("57600") << 57600 << QSerialPort::Data8 << QSerialPort::NoParity
                           << QSerialPort::OneStop;
    // Data bits and parity cannot be tested here: the Linux pty driver forces 8 bits without
    // parity, whatever the opener asks for.
    QTest::newRow("2 stop bits") << 19200 << QSerialPort::Data8 << QSerialPort::NoParity
                                 << QSerialPort::TwoStop;
}

void TestProtocol::wrongLineSettingsGiveGarbage()
{
    QFETCH(qint32, baud);
    QFETCH(QSerialPort::DataBits, dataBits);
    QFETCH(QSerialPort::Parity, parity);
    QFETCH(QSerialPort::StopBits, stopBits);
    QzSim sim;
    // The short boot makes the identification fall well inside the 800 ms of listening below.
    QVERIFY2(sim.start({"--boot-ms", "50", "--bootloader-ms", "0"}), qPrintable(sim.error()));
    ConsolePort port(sim.slavePath(), baud);
    // The settings are made before open() so that the port already has them when the simulator
    // sees it opened.
    port.port().setDataBits(dataBits);
    port.port().setParity(parity);
    port.port().setStopBits(stopBits);
    QVERIFY2(port.open(), qPrintable(port.error()));
    const QByteArray heard = port.readFor(800);
    // Every byte of the identification still arrives as one byte, only its value is spoilt.
    QCOMPARE(heard.size(), IdLine.size()); // something arrives, but not the line
    // The mask drops the top bit, which also keeps a negative char from passing as small. 0x81
    // becomes 0x01 and passes, while 0xC4 becomes 0x44, the letter D, and fails.
    for (char c : heard)
        QVERIFY2((c & 0x7F) < 0x20, heard.toHex().constData()); // never printable
    port.clear();
    port.send("L");
    port.send("J1");
    QCOMPARE(port.readFor(500), QByteArray()); // the unit did not understand
    // The simulator logs the bytes as they were written, so the requests did arrive and were left
    // unanswered because of the line settings.
    QCOMPARE(sim.received(), QByteArray("L\r\nJ1\r\n"));
}

void TestProtocol::sendsNothingWhileClosed()
{
    // 3 wpm: an E takes 400 ms and is followed by 1200 ms of gap, so the second echo falls due
    // well after the port has been closed.
    QzSim sim;
    {
        START_AND_OPEN(sim, port, {});
        port.send("R3 EEEE");
        QCOMPARE(port.readUntil("#WE\r\n"), QByteArray("#WE\r\n"));
    }
    QVERIFY(sim.waitFor([](const QzSim &s) { return eventTime(s, "close") >= 0; }));
    // The second echo is due 1200 + 400 = 1600 ms after the first, so this wait reaches past it.
    QTest::qWait(2500);
    const double closed = eventTime(sim, "close");
    for (const QzSim::Record &record : outRecords(sim))
        QVERIFY(record.ms < closed);

    // The next opener gets a freshly booted unit: its identification and nothing left over.
    ConsolePort port(sim.slavePath());
    QVERIFY2(port.open(), qPrintable(port.error()));
    // The window holds the 800 ms boot and some time after it, in which a leftover echo would show
    // up and spoil the exact comparison.
    QCOMPARE(port.readFor(1500), IdLine);
}

// The port closed and opened again at once, as the console hands it to avrdude or reopens it:
// a new opener resets the unit even when qzsim could not look while the slave was closed (it is
// held stopped meanwhile here, as a busy machine may hold it).
void TestProtocol::reopenedAtOnceResetsTheUnit()
{
    QzSim sim;
    {
        START_AND_OPEN(sim, first, {});
        // The simulator is halted while the port is still open. The block's end then closes the
        // port without the simulator being able to observe it.
        QVERIFY(stopped(pid_t(sim.process().processId())));
    }
    ConsolePort port(sim.slavePath());
    // The result is kept and checked only after SIGCONT. A failing check returns from the test at
    // once and would leave the process stopped.
    const bool opened = port.open();
    ::kill(pid_t(sim.process().processId()), SIGCONT);
    QVERIFY2(opened, qPrintable(port.error()));
    QCOMPARE(port.readUntil("\r\n"), IdLine);
    // The second open is counted although the simulator could not run between the close and the
    // reopen.
    QCOMPARE(sim.opens(), 2);
}

void TestProtocol::realtimePacesAtTheLineRate()
{
    QzSim sim;
    START_AND_OPEN(sim, port, {"--realtime"});
    // Six times 11 characters make 66, cut to the 60 that a slot holds, so that each reply returns
    // the text in full.
    const QByteArray text = QByteArray("PACED TEXT ").repeated(6).left(60);
    QByteArray expected;
    for (char slot = '1'; slot <= '4'; ++slot) {
        port.send(QByteArray("C") + slot + " 5 " + text);
        expected += QByteArray("#J") + slot + text + "\r\n";
    }
    // The time of the last log record once all four C commands are in and before any J request is
    // sent. A timeout gives -1, which is rejected further down before the pace is judged.
    const double firstRequest =
        sim.waitFor([](const QzSim &s) { return s.receivedLines().size() == 4; })
            ? sim.log().last().ms
            : -1;
    for (char slot = '1'; slot <= '4'; ++slot)
        port.send(QByteArray("J") + slot);
    QCOMPARE(port.readUntil("#J4" + text + "\r\n"), expected);
    // The last bytes can be read here before the simulator's log shows them, and the time of the
    // last record is needed next.
    QVERIFY(sim.waitFor([&](const QzSim &s) { return s.sent().endsWith(expected); }));
    // 10 bits a byte at 19200 baud: the replies cannot all have left sooner than that.
    const double lastByte = outRecords(sim).last().ms;
    QVERIFY(firstRequest >= 0);
    // Each reply has 3 + 60 + 2 = 65 bytes, so four have 260. At ten bits a byte that is 2600
    // bits, or about 135 ms at 19200 baud, less one millisecond of tolerance.
    QVERIFY2(lastByte - firstRequest >= expected.size() * 10 * 1000.0 / 19200 - 1,
             qPrintable(QString::number(lastByte - firstRequest)));
}

void TestProtocol::linkLeadsToThePortAndGoesAway()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("ports"));
    const QString link = dir.filePath("ports/com3");
    // The link points nowhere but occupies the name, so the simulator has to replace it rather
    // than fail.
    QVERIFY(QFile::link("/nonexistent/stale", link)); // left behind by an earlier run
    QzSim sim;
    QVERIFY2(sim.start({"--link", link}), qPrintable(sim.error()));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.slavePath());
    {
        ConsolePort port(link);
        QVERIFY2(port.open(), qPrintable(port.error()));
        QCOMPARE(port.readUntil("\r\n"), IdLine);
    }
    QCOMPARE(sim.stop(), 0);
    // Both checks are needed: exists() follows the link and is also false for a dangling one,
    // which only isSymLink() reveals.
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
}

void TestProtocol::silentUnitNeverSpeaks()
{
    QzSim sim;
    QVERIFY2(sim.start({"--silent", "--boot-ms", "50"}), qPrintable(sim.error()));
    ConsolePort port(sim.slavePath());
    QVERIFY2(port.open(), qPrintable(port.error()));
    // Longer than the 50 ms boot, so the silence that follows cannot come from a unit that is
    // still booting.
    QTest::qWait(300);
    port.send("L");
    port.send("R60 E");
    QCOMPARE(port.readFor(1000), QByteArray());
    // Both lines arrived, so the unit heard the requests and kept quiet. "R60 E" would otherwise
    // have been echoed after 20 ms.
    QVERIFY(sim.waitFor([](const QzSim &s) { return s.receivedLines().size() == 2; }));
    QVERIFY(sim.sent().isEmpty());
}

void TestProtocol::garbledRepliesKeepTheIdentification()
{
    QzSim sim;
    START_AND_OPEN(sim, port, {"--garble"});
    const QList<QByteArray> requests = {"L",  "M",  "N",  "O",  "J1", "K1", "J2",
                                        "K2", "J3", "K3", "J4", "K4", "T"};
    for (const QByteArray &request : requests)
        port.send(request);
    // All 13 requests must be in before listening starts, so that the 500 ms are left for the
    // replies.
    QVERIFY(
        sim.waitFor([&](const QzSim &s) { return s.receivedLines().size() == requests.size(); }));
    const QByteArray heard = port.readFor(500);
    QVERIFY(!heard.isEmpty());
    // This is the clean reply to the same requests in the same order. One changed byte is enough
    // for the test to pass, so it does not depend on which bytes are hit.
    QVERIFY(heard != "#L1\r\n#M800\r\n#N0\r\n#O20\r\n#J1VVV DE QZ BEACON\r\n#K1 30\r\n#J2CQ CQ "
                     "TEST\r\n#K2 60\r\n#J3QRV\r\n#K3 120\r\n#J4TEST 73\r\n#K4 300\r\n#T\r\n");
    QVERIFY(sim.sent().startsWith(IdLine));
}

void TestProtocol::repliesCanBeDelayed()
{
    QzSim sim;
    START_AND_OPEN(sim, port, {"--reply-delay", "700"});
    port.send("L");
    QCOMPARE(port.readUntil("\r\n"), QByteArray("#L1\r\n"));
    QVERIFY(sim.waitFor([](const QzSim &s) { return s.sent().endsWith("#L1\r\n"); }));
    const QList<QzSim::Record> out = outRecords(sim);
    // The identification and the one reply, each written separately, so the last record carries
    // the time of the reply.
    QCOMPARE(out.size(), 2);
    QVERIFY(out.last().ms - sim.receivedLines().first().ms >= 700);
}

void TestProtocol::unpluggedUnitVanishes()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("com4");
    QzSim sim;
    START_AND_OPEN(sim, port, {"--unplug-after", "600", "--link", link});
    // The spy records only what is emitted after its creation, so it has to exist before the wait
    // for the simulator's end.
    QSignalSpy errors(&port.port(), &QSerialPort::errorOccurred);
    // The simulator ends by itself when it is unplugged. stop() then only yields the exit code.
    QVERIFY(sim.process().waitForFinished(10000));
    QCOMPARE(sim.stop(), 0);
    QVERIFY(eventTime(sim, "unplug") - eventTime(sim, "open") >= 600);
    QVERIFY(!QFileInfo(link).isSymLink());
    // The console's port notices: reading fails with a resource error.
    // The console's port notices (QSerialPort reports a read error on a vanished pty).
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 5000);
    // The outer first() is the first signal and the inner one its only argument, the error code.
    const auto first = errors.first().first().value<QSerialPort::SerialPortError>();
    QVERIFY2(first == QSerialPort::ReadError || first == QSerialPort::ResourceError,
             qPrintable(QString::number(first)));
}

// The plug pulled as the console gives its port up: whoever opens it next finds nothing.
void TestProtocol::unpluggedAtCloseVanishesBeforeTheNextOpen()
{
    QTemporaryDir dir;
    const QString link = dir.filePath("com4");
    QzSim sim;
    START_AND_OPEN(sim, port, {"--unplug-at-close", "--link", link});
    port.close();
    QVERIFY(sim.process().waitForFinished(10000));
    QCOMPARE(sim.stop(), 0);
    QVERIFY(eventTime(sim, "unplug") >= eventTime(sim, "close"));
    QVERIFY(!QFileInfo(link).isSymLink());
    // The port is opened by its real path because the link is gone already. This shows that the
    // terminal itself has vanished too.
    ConsolePort again(sim.slavePath());
    QVERIFY(!again.open());
}

void TestProtocol::noiseFillsTheLineAtItsRate()
{
    QzSim sim;
    START_AND_OPEN(sim, port, {"--noise", "400"});
    const QByteArray noise = port.readFor(1500);
    // The identification was consumed by START_AND_OPEN, so this character belongs to the noise.
    QVERIFY(noise.contains('#'));
    const QList<QzSim::Record> out = outRecords(sim);
    // The identification first, the noise only from 400 ms after the open on, and after its
    // first write never faster than 19200 baud carries it (1920 bytes a second).
    QVERIFY(out.size() > 2);
    // Record 0 is the identification and record 1 the first noise write, which starts the clock.
    const double noiseStart = out[1].ms;
    QVERIFY(noiseStart - eventTime(sim, "open") >= 400);
    // The first write is left out of the sum because the time is counted from it. The limit is
    // 1.93 bytes a millisecond, just above the line's 1.92, plus 4 bytes: 1000 ms allow 1934.
    qsizetype bytes = 0;
    for (const QzSim::Record &record : out.mid(2))
        bytes += record.bytes.size();
    QVERIFY2(bytes <= (out.last().ms - noiseStart) * 1.93 + 4, qPrintable(QString::number(bytes)));
}

// The tests need an event loop for the serial port and the process but no display. The moc output
// is included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
