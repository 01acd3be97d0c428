// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli as a script runs it: the real program, through the real serial layer, against a
// simulated unit; the wire traffic is read from the simulator's log.

#include "cliunit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// Runs vesk-cli in processes of its own and checks exit codes, text and JSON output, and the lines
// a simulated unit logs. A test that needs a unit starts a fresh one, so changed memories and
// settings do not reach the next test. Within a test the unit's log grows over all runs, so an
// expected list covers everything since the start. Tests of the port search copy the program into
// a temporary folder, because it looks for its settings and ports beside itself. A slot ending in
// _data supplies the rows for the slot of the same name.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void infoAsJsonAndText();
    void memoryGetAll();
    void memorySetKeepsBlanksAndSurvivesReopen();
    void memorySetWithoutRepeatKeepsTheInterval();
    void exportImportRoundTrip();
    void importStoresEveryWireCharacter();
    void configChangesWhatTheUnitReports();
    void sendPrintsTheEcho();
    void playKeysTheMemory();
    void runScriptUsesOneConnection();
    void buildTreeHasOnePortsFolder();
    void traceWritesBytesBothWays();
    void scanFindsTheUnitFromTheSettings();
    void deviceFromTheCurrentFolder_data();
    void deviceFromTheCurrentFolder();
    void strayBytesDoNotHideTheUnit_data();
    void strayBytesDoNotHideTheUnit();
    void help_data();
    void help();
};

void TestCli::infoAsJsonAndText()
{
    Unit unit;
    QVERIFY(unit.start());
    const Result json = unit.cli({"--json", "info"});
    QVERIFY2(json.code == 0, qPrintable(json.describe()));
    const QJsonObject info = json.json().toObject();
    QCOMPARE(info["port"].toString(), unit.sim.slavePath());
    QCOMPARE(info["model"].toString(), "DA10");
    QCOMPARE(info["serial"].toString(), "50731");
    QCOMPARE(info["firmware"].toString(), "1.23");
    QCOMPARE(info["output_mode"].toInt(), 1);
    QCOMPARE(info["tone"].toDouble(), 800.0);
    QCOMPARE(info["speed"].toInt(), 20);
    // toBool() also gives false for a missing key, so the next check alone would pass without a
    // "reverse" in the document.
    QVERIFY(info["reverse"].isBool());
    QCOMPARE(info["reverse"].toBool(), false);
    // A program in a writable folder keeps every file beside itself; the ports folder is named
    // as the text form names it.
    const QString programFolder = QFileInfo(VESK_CLI_PATH).canonicalPath();
    // The whole object is compared, so an additional or missing folder fails too.
    QCOMPARE(info["folders"].toObject(), QJsonObject({{"settings", programFolder},
                                                      {"ports", programFolder + "/ports"},
                                                      {"backups", programFolder}}));
    // The memories for the keying first, then the parameters (the speed it needs too).
    QVERIFY(unit.received({"J1", "K1", "J2", "K2", "J3", "K3", "J4", "K4", "L", "M", "N", "O"}));

    // The second run asks the same unit, so the text form has to show the same values as the JSON
    // above.
    const Result text = unit.cli({"info"});
    QVERIFY2(text.code == 0, qPrintable(text.describe()));
    QVERIFY(text.out.contains("model:       DA10\n"));
    QVERIFY(text.out.contains("tone:        800 Hz\n"));
    QVERIFY(text.out.contains("reverse:     off\n"));
    QVERIFY2(text.out.contains("settings:    " + programFolder.toUtf8() + "/VESK.INI\n"),
             text.out.constData());
    QVERIFY(text.out.contains("ports:       " + programFolder.toUtf8() + "/ports\n"));
    QVERIFY(text.out.contains("backups:     " + programFolder.toUtf8() + "\n"));
}

void TestCli::memoryGetAll()
{
    Unit unit;
    QVERIFY(unit.start());
    const Result all = unit.cli({"memory", "get", "--json"});
    QVERIFY2(all.code == 0, qPrintable(all.describe()));
    const QJsonArray memories = all.json().toArray();
    // The array is in slot order: index 0 is memory 1 and index 3 is memory 4.
    QCOMPARE(memories.size(), 4);
    QCOMPARE(memories[0].toObject(),
             QJsonObject({{"slot", 1}, {"text", "VVV DE QZ BEACON"}, {"repeat", 30}}));
    QCOMPARE(memories[3].toObject(),
             QJsonObject({{"slot", 4}, {"text", "TEST 73"}, {"repeat", 300}}));
    // Reading the memories takes J and K for each slot and nothing more; the parameter queries L
    // to O that info sends stay out.
    QVERIFY(unit.received({"J1", "K1", "J2", "K2", "J3", "K3", "J4", "K4"}));

    const Result one = unit.cli({"memory", "get", "3"});
    QCOMPARE(one.out, QByteArray("memory 3  repeat 120  \"QRV\"\n"));
}

void TestCli::memorySetKeepsBlanksAndSurvivesReopen()
{
    Unit unit;
    QVERIFY(unit.start());
    // Blanks at both ends, quotes and a # all have to pass from the argument to the unit and back
    // unchanged.
    const Result set = unit.cli({"memory", "set", "2", "  DE \"QZ\" # ", "--repeat", "65535"});
    QVERIFY2(set.code == 0, qPrintable(set.describe()));
    // Of the three blanks after 65535 the first separates the fields and the other two belong to
    // the text. With --repeat given nothing is read beforehand; J2 and K2 follow the store and
    // read the memory back.
    QVERIFY(unit.received({"C2 65535   DE \"QZ\" # ", "J2", "K2"}));
    // A new invocation opens the port again, which resets the unit.
    const Result get = unit.cli({"--json", "memory", "get", "2"});
    QCOMPARE(get.json().toObject(),
             QJsonObject({{"slot", 2}, {"text", "  DE \"QZ\" # "}, {"repeat", 65535}}));
    // One open for each run shows that the second answer came over a new connection, from what the
    // unit had kept across its reset.
    QCOMPARE(unit.opens(), 2);
}

void TestCli::memorySetWithoutRepeatKeepsTheInterval()
{
    Unit unit;
    QVERIFY(unit.start());
    const Result set = unit.cli({"memory", "set", "4", "QRT"});
    QVERIFY2(set.code == 0, qPrintable(set.describe()));
    QCOMPARE(set.out, QByteArray("memory 4  repeat 300  \"QRT\"\n"));
    // C4 carries the interval along with the text, so without --repeat the stored one has to be
    // read first: the first J4 and K4 fetch the 300 that C4 then sends. The second pair reads the
    // result back.
    QVERIFY(unit.received({"J4", "K4", "C4 300 QRT", "J4", "K4"}));
}

void TestCli::exportImportRoundTrip()
{
    Unit unit;
    QVERIFY(unit.start());
    QTemporaryDir dir;
    const QString first = dir.filePath("first.txt");
    // The values set before the export differ both from those the unit starts with and from those
    // set after it. Tone, for example, goes from 800 to 650, then to 900, so an import that
    // skipped it would leave 900 and fail.
    QCOMPARE(unit.cli({"memory", "set", "1", " A ", "--repeat", "7"}).code, 0);
    QCOMPARE(unit.cli({"config", "--output-mode", "4", "--reverse", "on", "--tone", "650"}).code,
             0);
    const Result exported = unit.cli({"memory", "export", first});
    QVERIFY2(exported.code == 0, qPrintable(exported.describe()));

    // Everything changed on the unit, then put back from the file.
    QCOMPARE(unit.cli({"memory", "set", "1", "OTHER", "--repeat", "9"}).code, 0);
    // Memory 3 is emptied although it was not set before the export, so the import also has to
    // bring back a text the unit held from the start.
    QCOMPARE(unit.cli({"memory", "set", "3", "", "--repeat", "9"}).code, 0);
    QCOMPARE(unit.cli({"config", "--output-mode", "2", "--reverse", "off", "--tone", "900"}).code,
             0);
    const Result imported = unit.cli({"memory", "import", first});
    QVERIFY2(imported.code == 0, qPrintable(imported.describe()));

    // The name "-" sends the export to standard output, where it can be compared byte for byte
    // with the first file.
    const Result again = unit.cli({"memory", "export", "-"});
    QCOMPARE(again.code, 0);
    QFile file(first);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QCOMPARE(again.out, content);
    // Two exports that both left out a value would still be equal, so these lines pin what the
    // file really holds.
    QVERIFY(content.contains("memory 1 repeat 7 text \" A \"\n"));
    QVERIFY(content.contains("output-mode 4\nreverse on\n"));
    QVERIFY(content.contains("tone 650\n"));
}

void TestCli::importStoresEveryWireCharacter()
{
    Unit unit;
    QVERIFY(unit.start());
    QTemporaryDir dir;
    // Memory 1 has a quote and a backslash, each escaped by a backslash in the file. Memory 2 has
    // characters beyond ASCII, written in UTF-8, and blanks at its end. Memory 3 is blanks alone,
    // which have to stay distinct from an empty text, and memory 4 is a run of 60 letters.
    const QByteArray edited = "VESK memory file 1\n"
                              "tone 800\noutput-mode 1\nreverse off\n"
                              "memory 1 repeat 1 text \" !\\\"#\\\\~\xc2\xa1\xc2\xbf\"\n"
                              "memory 2 repeat 2 text \"\xc2\xa0\xc3\xa4\xc3\xbf  \"\n"
                              "memory 3 repeat 3 text \"   \"\n"
                              "memory 4 repeat 4 text \"" +
                              QByteArray(60, 'Z') + "\"\n";
    const QString path = writeFile(dir, "edited.txt", edited);
    const Result imported = unit.cli({"memory", "import", path});
    QVERIFY2(imported.code == 0, qPrintable(imported.describe()));
    const Result exported = unit.cli({"memory", "export", "-"});
    QCOMPARE(exported.code, 0);
    // The comparison starts at "memory 1" and runs to the end of the file, so the four memory
    // lines have to come back byte for byte and in order, escapes included. The lines before them
    // are left out of it.
    QVERIFY2(exported.out.contains(edited.mid(edited.indexOf("memory 1"))),
             exported.out.constData());
}

void TestCli::configChangesWhatTheUnitReports()
{
    Unit unit;
    QVERIFY(unit.start());
    const Result config =
        unit.cli({"--json", "config", "--output-mode", "3", "--reverse", "on", "--tone", "700"});
    QVERIFY2(config.code == 0, qPrintable(config.describe()));
    // The comparison takes in the whole object, so the reply may hold these three values and no
    // others.
    QCOMPARE(config.json().toObject(),
             QJsonObject({{"output_mode", 3}, {"reverse", true}, {"tone", 700}}));
    // H1, G3 and F700 carry the values given for reverse, output mode and tone. The parameters are
    // asked for before the change and again after it, which makes twelve lines in all.
    QVERIFY(unit.received({"L", "M", "N", "O", "H1", "G3", "Q", "F700", "L", "M", "N", "O"}));
    // After a command without a reply, the next line waits at least the window's pause ("H"
    // and "G" 100 ms, "F" 200 ms; "Q" none). The log may read a line a little late, never early.
    const QList<QzSim::Line> lines = unit.sim.receivedLines();
    constexpr double ReadLagMs = 40;
    // Index 4 is H1, 5 is G3, 6 is Q, 7 is F700 and 8 is the second L. If the first line of a pair
    // is logged late, the measured gap shrinks, so a pause of 100 ms passes from 60 ms on and one
    // of 200 ms from 160 ms on.
    QVERIFY2(lines[5].ms - lines[4].ms >= 100 - ReadLagMs, "G after H");
    QVERIFY2(lines[6].ms - lines[5].ms >= 100 - ReadLagMs, "Q after G");
    QVERIFY2(lines[8].ms - lines[7].ms >= 200 - ReadLagMs, "L after F");

    // This run opens the port anew and so resets the unit; the values have to outlast that.
    const Result info = unit.cli({"--json", "info"});
    QCOMPARE(info.json()["output_mode"].toInt(), 3);
    QCOMPARE(info.json()["reverse"].toBool(), true);
    QCOMPARE(info.json()["tone"].toDouble(), 700.0);
}

void TestCli::sendPrintsTheEcho()
{
    Unit unit;
    QVERIFY(unit.start());
    const Result sent = unit.cli({"send", "cq de", "--speed", "60", "--tone", "750.5"});
    QVERIFY2(sent.code == 0, qPrintable(sent.describe()));
    // The output is in capitals while the wire below carries "cq de" as typed, so what is printed
    // is the echo and not the argument.
    QCOMPARE(sent.out, QByteArray("CQ DE\n"));
    // With speed and tone both given, nothing is asked of the unit before the sending.
    QVERIFY(unit.received({"F750.5", "R60 cq de"}));

    const Result json = unit.cli({"--json", "send", "TEST"});
    QVERIFY2(json.code == 0, qPrintable(json.describe()));
    QCOMPARE(json.json()["keyed"].toString(), "TEST");
    // The unit's own speed, and the tone the first send left it with (it keeps whole hertz).
    QCOMPARE(json.json()["speed"].toDouble(), 20.0);
    // The unit was given 750.5 and now reports 751, so a fraction sent to it does not come back.
    QCOMPARE(json.json()["tone"].toDouble(), 751.0);
    // The list still begins with the first run's two lines. The second run got neither speed nor
    // tone, so M and O ask for them, and the answers, 751 and 20, go out again in F751 and R20.
    QVERIFY(unit.received({"F750.5", "R60 cq de", "M", "O", "F751", "R20 TEST"}));
}

void TestCli::playKeysTheMemory()
{
    Unit unit;
    QVERIFY(unit.start());
    // E is a single dot in Morse code, so this memory is keyed in moments and the test need not
    // wait for a long text.
    QCOMPARE(unit.cli({"memory", "set", "3", "EE", "--repeat", "5"}).code, 0);
    const Result played = unit.cli({"--json", "play", "3"});
    QVERIFY2(played.code == 0, qPrintable(played.describe()));
    // "text" is what the memory holds and "keyed" what was sent on the air; for a memory played to
    // its end they agree.
    QCOMPARE(played.json().toObject(), QJsonObject({{"slot", 3}, {"text", "EE"}, {"keyed", "EE"}}));
}

void TestCli::runScriptUsesOneConnection()
{
    Unit unit;
    QVERIFY(unit.start());
    // The comment and the blank line yield no output. The other four lines yield one document
    // each, so index 2 belongs to "memory get 1" and index 3 to "info". The single quotes keep the
    // three words of the text together and are not stored.
    const QByteArray script = "# update the beacon\n"
                              "\n"
                              "memory set 1 'VVV DE QZ' --repeat 90\n"
                              "config --tone 650\n"
                              "memory get 1\n"
                              "info\n";
    const Result run = unit.cli({"--json", "run", "-"}, script);
    QVERIFY2(run.code == 0, qPrintable(run.describe()));
    // Each document stands on a line of its own. Without trimmed() the last newline would add an
    // empty fifth element.
    const QList<QByteArray> documents = run.out.trimmed().split('\n');
    QCOMPARE(documents.size(), 4);
    QCOMPARE(QJsonDocument::fromJson(documents[2]).object(),
             QJsonObject({{"slot", 1}, {"text", "VVV DE QZ"}, {"repeat", 90}}));
    QCOMPARE(QJsonDocument::fromJson(documents[3]).object()["tone"].toDouble(), 650.0);
    // One open for four commands: a port opened for each would also reset the unit between them.
    QCOMPARE(unit.opens(), 1);
}

void TestCli::traceWritesBytesBothWays()
{
    Unit unit;
    QVERIFY(unit.start());
    QTemporaryDir dir;
    const QString trace = dir.filePath("trace.txt");
    QCOMPARE(unit.cli({"--trace", trace, "memory", "get", "1"}).code, 0);
    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The pattern is anchored to the start of the file: the first entry has to be input beginning
    // with 44 41 31 30, "DA10" in ASCII, which the unit sends at boot before anything is sent to
    // it.
    QVERIFY2(QRegularExpression("^\\d+ in 44 41 31 30 ").match(text).hasMatch(), text.constData());
    // 4a 31 0d 0a is "J1" with a carriage return and a line feed, which the text column shows as
    // dots.
    QVERIFY(
        QRegularExpression("\\n\\d+ out 4a 31 0d 0a  \\|J1\\.\\.\\|\\n").match(text).hasMatch());
    // 23 4b 31 is "#K1", found here at the head of an incoming entry.
    QVERIFY(text.contains(" in 23 4b 31 "));
}

void TestCli::scanFindsTheUnitFromTheSettings()
{
    // The program's folder holds the settings and the ports; a copy of the program gets its own.
    QTemporaryDir folder;
    const QString program = folder.filePath("vesk-cli");
    // QFile::copy() takes the permissions along, so the copy can be run.
    QVERIFY(QFile::copy(VESK_CLI_PATH, program));
    QVERIFY(QDir(folder.path()).mkdir("ports"));
    // The stored 3 leads to COM4, one more than the number in the file, as the checks below
    // expect.
    QVERIFY(!writeFile(folder, "VESK.INI", "COMPORT: 3\r\n\r\n\r\n\r\n57600\r\n").isEmpty());
    QzSim other; // COM2 would be tried first without the settings
    QVERIFY(other.start({"--link", folder.filePath("ports/com2"), "--boot-ms", "100"}));
    QzSim sim;
    QVERIFY(sim.start({"--link", folder.filePath("ports/com4"), "--boot-ms", "100"}));

    const Result info = runProgram(program, {"--json", "info"});
    QVERIFY2(info.code == 0, qPrintable(info.describe()));
    QCOMPARE(info.json()["port"].toString(), "COM4");
    QCOMPARE(info.json()["device"].toString(), QFileInfo(sim.slavePath()).canonicalFilePath());
    // Finding COM4 alone would not show the order of the search. That the unit on COM2 logged no
    // open shows that the port from the settings was tried first and the scan stopped there.
    for (const QzSim::Record &event : other.events())
        QVERIFY(!event.bytes.startsWith("open"));

    const Result byNumber = runProgram(program, {"--port", "4", "--json", "info"});
    QVERIFY2(byNumber.code == 0, qPrintable(byNumber.describe()));
    QCOMPARE(byNumber.json()["port"].toString(), "COM4");
    QCOMPARE(runProgram(program, {"--port", "3", "info"}).code, 3); // no COM3 in the folder

    const Result ports = runProgram(program, {"--json", "ports", "--probe"});
    QVERIFY2(ports.code == 0, qPrintable(ports.describe()));
    const QJsonArray list = ports.json()["ports"].toArray();
    // Just the two links count as ports, sorted by number, so COM4 is at index 1.
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[1]["port"].toString(), "COM4");
    QCOMPARE(list[1]["unit"].toString(), "DA10 S/N 50731 firmware 1.23");
    // The list says which folder its COM numbers come from, in both forms.
    const QString portsPath = QFileInfo(folder.filePath("ports")).absoluteFilePath();
    QCOMPARE(ports.json()["ports_folder"].toString(), portsPath);
    QCOMPARE(ports.json()["ports_folder_present"].toBool(), true);
    const Result text = runProgram(program, {"ports"});
    QCOMPARE(text.out.left(text.out.indexOf('\n')),
             ("ports folder: " + portsPath + " (its links pin the COM numbers)").toUtf8());
    // This has to come after the checks that need the links. The same path is still named once the
    // folder is gone, now as absent, in the text and in the JSON.
    QVERIFY(QDir(folder.filePath("ports")).removeRecursively());
    QVERIFY(runProgram(program, {"ports"})
                .out.startsWith(("ports folder: " + portsPath +
                                 " (not there: the COM numbers follow the system's order)")
                                    .toUtf8()));
    const Result none = runProgram(program, {"--json", "ports"});
    QCOMPARE(none.json()["ports_folder"].toString(), portsPath);
    QCOMPARE(none.json()["ports_folder_present"].toBool(), false);
}

// In a build tree the window, vesk-cli and vesk-web read one ports folder: the window's.
void TestCli::buildTreeHasOnePortsFolder()
{
    const QFileInfo ports(QFileInfo(VESK_CLI_PATH).path() + "/ports");
    // A real folder here would let vesk-cli number its ports apart from the window.
    QVERIFY(ports.isSymLink());
    QCOMPARE(ports.symLinkTarget(), QStringLiteral(VESK_BUILD_DIR "/console/ports"));
    const QFileInfo webPorts(QStringLiteral(VESK_BUILD_DIR "/web/ports"));
    QCOMPARE(webPorts.symLinkTarget(), ports.symLinkTarget());
}

// Each row writes the same link, links/unit, as seen from the row's current folder. The bare name
// matters most: it has no slash to mark it as a path.
void TestCli::deviceFromTheCurrentFolder_data()
{
    QTest::addColumn<QString>("folder"); // the current folder, in the fixture's folder
    QTest::addColumn<QString>("device");

    QTest::newRow("bare name") << "links"
                               << "unit";
    QTest::newRow("dot path") << "links"
                              << "./unit";
    QTest::newRow("path with a folder") << "."
                                        << "links/unit";
    QTest::newRow("parent path") << "other"
                                 << "../links/unit";
}

// The link to the unit lies in a folder of the fixture; vesk-cli runs in the folder given.
void TestCli::deviceFromTheCurrentFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, device);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("links"));
    QVERIFY(QDir(dir.path()).mkdir("other"));
    QzSim sim;
    QVERIFY(sim.start({"--link", dir.filePath("links/unit"), "--boot-ms", "100"}));
    const QString before = QDir::currentPath();
    // A child process inherits the current folder, so it is changed for the run rather than passed
    // as an argument.
    QVERIFY(QDir::setCurrent(dir.filePath(folder)));
    const Result info = runProgram(VESK_CLI_PATH, {"--device", device, "--json", "info"});
    // Put back before the checks: a failing one returns at once, and later tests would then run in
    // a folder that is deleted along with dir.
    QDir::setCurrent(before);
    QVERIFY2(info.code == 0, qPrintable(info.describe()));
    // The expected path is absolute and free of dots, even for "../links/unit", and names the link
    // itself rather than the device behind it.
    QCOMPARE(info.json()["port"].toString(),
             QFileInfo(dir.filePath("links/unit")).absoluteFilePath());
    QCOMPARE(info.json()["serial"].toString(), "50731");
}

// The noise is written as pairs of hex digits, so "F07F" is two bytes. The last row repeats three
// bytes 1500 times, 4500 in all.
void TestCli::strayBytesDoNotHideTheUnit_data()
{
    QTest::addColumn<QString>("noisyPort"); // the bytes a silent COM2 sends at reset; "": no COM2
    QTest::addColumn<QString>("unitNoise"); // the bytes the unit on COM3 sends before its line

    QTest::newRow("NUL at the unit's reset") << ""
                                             << "00";
    QTest::newRow("F0 at the unit's reset") << ""
                                            << "F0";
    QTest::newRow("DEL at the unit's reset") << ""
                                             << "7F";
    QTest::newRow("noisy port scanned first") << "F0"
                                              << "";
    // A printable byte is no noise; it must not stay in front of the next port's first line.
    QTest::newRow("letter from the port scanned first") << "41"
                                                        << "";
    QTest::newRow("noisy port and a noisy unit") << "00"
                                                 << "F07F";
    // Far more noise than a line holds: the line's tail, the identification, is what counts.
    QTest::newRow("kilobytes of noise at the unit's reset")
        << "" << QString("F07F00").repeated(1500);
}

void TestCli::strayBytesDoNotHideTheUnit()
{
    QFETCH(QString, noisyPort);
    QFETCH(QString, unitNoise);

    QTemporaryDir folder;
    const QString program = folder.filePath("vesk-cli");
    QVERIFY(QFile::copy(VESK_CLI_PATH, program));
    QVERIFY(QDir(folder.path()).mkdir("ports"));
    QzSim noisy;
    // COM2 is scanned before COM3, as no settings file changes the order, so its bytes arrive
    // before the unit's port is opened. --silent makes it a port that sends noise but does not
    // identify itself.
    if (!noisyPort.isEmpty())
        QVERIFY(noisy.start({"--link", folder.filePath("ports/com2"), "--boot-ms", "100",
                             "--silent", "--reset-noise", noisyPort}));
    QzSim sim;
    QVERIFY(sim.start(
        {"--link", folder.filePath("ports/com3"), "--boot-ms", "100", "--reset-noise", unitNoise}));

    const Result info = runProgram(program, {"--json", "info"});
    QVERIFY2(info.code == 0, qPrintable(info.describe()));
    QCOMPARE(info.json()["port"].toString(), "COM3");
    // The fields are compared exactly, so a stray byte left in front of the model or inside a
    // number would show.
    QCOMPARE(info.json()["model"].toString(), "DA10");
    QCOMPARE(info.json()["serial"].toString(), "50731");
    QCOMPARE(info.json()["firmware"].toString(), "1.23");
}

void TestCli::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("--help") << QStringList{"--help"} << "Commands:";
    QTest::newRow("help") << QStringList{"help"} << "Commands:";
    // Nine commands, each asked for in two ways, give 18 rows, 20 with the two general ones above.
    for (const char *command :
         {"ports", "info", "memory", "play", "send", "config", "firmware", "monitor", "run"}) {
        QTest::addRow("help %s", command) << QStringList{"help", command} << "Usage: vesk-cli";
        QTest::addRow("%s --help", command) << QStringList{command, "--help"} << "Usage: vesk-cli";
    }
}

void TestCli::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // No unit is started and no device named: help has to work without either.
    const Result result = runProgram(VESK_CLI_PATH, arguments);
    QCOMPARE(result.code, 0);
    const QString text = QString::fromUtf8(result.out);
    QVERIFY(text.contains(expected));
    QVERIFY(text.contains("Exit codes:\n  0  done\n  1  the unit did not answer"));
    QVERIFY(text.contains("  4  the port is busy or not permitted"));
    // Rows for a command have two arguments, the general ones a single one. contains() compares
    // whole elements, so "--help" does not count as "help": {"help", "info"} takes the command
    // from index 1 and {"info", "--help"} from index 0, and both are held against "info --help".
    if (arguments.size() == 2) // a command's help is the same whichever way it is asked for
        QCOMPARE(result.out,
                 runProgram(VESK_CLI_PATH,
                            {arguments.contains("help") ? arguments[1] : arguments[0], "--help"})
                     .out);
    // The expected text doubles as the mark of the general help, the form that has to list the
    // commands.
    if (expected == "Commands:") {
        for (const char *command : {"ports [--probe]", "info", "memory get", "play N", "send TEXT",
                                    "config [--output-mode", "firmware backup [FILE]",
                                    "write FILE [--yes]", "monitor [--seconds S]", "run FILE|-"})
            QVERIFY2(text.contains(command), command);
    }
}

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
