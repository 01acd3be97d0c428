// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-cli's exit codes as a script sees them: what each one means, that bad input sends
// nothing, and that a failure after something was sent is never "bad input".

#include "cliunit.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

// Runs vesk-cli as a child process and holds its exit code, standard error and standard output
// against what a calling script relies on. All but one of the tests are table-driven: a _data
// function lists arguments with the expected outcome, and the function it belongs to runs once per
// row. Tests that need a port start a simulated unit, whose count of opens and record of received
// bytes show what reached it; the JSON and mistyped-word tests do without one. Messages are
// matched as substrings, so a row can leave out text that varies between runs.
class TestCliExit : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs a test with its rows by the _data suffix alone, so the two must be renamed
    // together: without its rows, the first QFETCH aborts the test.
    void exitCodes_data();
    void exitCodes();
    void badInputSendsNothing_data();
    void badInputSendsNothing();
    void failureAfterAStoreIsNoBadInput();
    void jsonFailureIsJson_data();
    void jsonFailureIsJson();
    void mistypedWordIsNamed_data();
    void mistypedWordIsNamed();
};

// The setup column is a keyword that exitCodes() takes apart by prefix and suffix: "busy folder"
// matches both startsWith("busy") and endsWith("folder") and so gets both preparations. A new
// keyword must not match one of these by accident.
void TestCliExit::exitCodes_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("0 done") << "" << QStringList{"info"} << 0 << "";
    // The simulated reply must come later than the 0.3 s timeout, or the command would succeed
    // with code 0.
    QTest::newRow("1 no answer") << "slow" << QStringList{"--timeout", "0.3", "info"} << 1
                                 << "the unit did not answer \"L\" within 0.3 s";
    QTest::newRow("2 bad input") << "" << QStringList{"play", "5"} << 2
                                 << "memory 5 is out of range: it must be 1 to 4";
    QTest::newRow("3 nothing identifies itself")
        << "silent" << QStringList{"info"} << 3 << "no unit found: nothing identified itself";
    // The expected text stops right after "--device ", so the row does not depend on the path that
    // follows it.
    QTest::newRow("3 only the bootloader answers")
        << "no-app" << QStringList{"info"} << 3
        << "its bootloader answers: the unit's firmware does not start (as after a write cut "
           "short). \"vesk-cli --device ";
    QTest::newRow("3 no such device") << "missing" << QStringList{"info"} << 3 << "no unit found";
    // No --device is given here, so the program scans, and the message names the range it
    // searched.
    QTest::newRow("3 no port in the folder")
        << "empty folder" << QStringList{"info"} << 3 << "no unit found on COM2 to COM64";
    QTest::newRow("4 busy") << "busy" << QStringList{"info"} << 4
                            << "in use by another program; close the program that holds it";
    // The text ends at "COM2 (" to require that the busy port is listed, without fixing the reason
    // given in the brackets.
    QTest::newRow("4 busy during a scan")
        << "busy folder" << QStringList{"info"} << 4
        << "no unit found; these ports could not be opened:\n  COM2 (";
}

void TestCliExit::exitCodes()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);

    // Stays empty for "", "missing" and "busy", which run against a simulator with its default
    // behaviour.
    QStringList simArguments;
    if (setup == "slow")
        simArguments = {"--reply-delay", "1500"};
    if (setup == "silent")
        simArguments = {"--silent"};
    if (setup == "no-app") {
        // QSKIP in a data-driven test leaves out this row only; the other exit codes are still
        // checked without avrdude.
        if (QStandardPaths::findExecutable("avrdude").isEmpty())
            QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
        simArguments = {"--no-app", "--boot-ms", "800"}; // the bootloader needs its window
    }
    // Declared before unit, so it is destroyed after it: the folder holding the simulator's link
    // outlives the simulator.
    QTemporaryDir folder;
    // Covers "empty folder" and "busy folder". The link is called com2 because the scan has to
    // report it as COM2.
    if (setup.endsWith("folder")) {
        QVERIFY(QDir(folder.path()).mkdir("ports"));
        simArguments = {"--link", folder.filePath("ports/com2")};
    }
    Unit unit;
    QVERIFY(unit.start(simArguments));
    // Lives at function scope so that the port is still held while vesk-cli runs; declared inside
    // the if block, it would be closed before the run.
    QSerialPort holder;
    if (setup.startsWith("busy")) {
        holder.setPortName(setup.endsWith("folder") ? folder.filePath("ports/com2")
                                                    : unit.sim.slavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
    }

    Result result;
    // A scan needs a ports folder that the test controls, so the program is copied next to it and
    // run from there without --device.
    if (setup.endsWith("folder")) {
        const QString program = folder.filePath("vesk-cli");
        QVERIFY(QFile::copy(VESK_CLI_PATH, program));
        // Removed only now because the simulator makes the link when it starts. The check also
        // proves that the link was there, so the row really goes from one port to none.
        if (setup == "empty folder")
            QVERIFY(QFile::remove(folder.filePath("ports/com2")));
        result = runProgram(program, arguments);
    } else if (setup == "missing") {
        // The simulator is running in this row too, but the given path does not lead to it.
        result =
            runProgram(VESK_CLI_PATH, QStringList{"--device", "/dev/vesk-no-such"} + arguments);
    } else {
        result = unit.cli(arguments);
    }
    QVERIFY2(result.code == code, qPrintable(result.describe()));
    // A row with an empty message passes here whatever was printed, since every string contains
    // the empty one; for code 0 the next check demands silence instead.
    QVERIFY2(QString::fromUtf8(result.err).contains(message), qPrintable(result.describe()));
    if (code == 0)
        QVERIFY(result.err.isEmpty());
}

// Rows whose file column is set name it FILE in their arguments; badInputSendsNothing() puts the
// real path there and in the expected message.
void TestCliExit::badInputSendsNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("message");

    // A default-constructed QByteArray is null, which means "write no file". QByteArray("") is
    // empty but not null and would count as a file.
    const QByteArray none;
    QTest::newRow("memory 0") << QStringList{"memory", "get", "0"} << none
                              << "memory 0 is out of range: it must be 1 to 4";
    QTest::newRow("memory set 5") << QStringList{"memory", "set", "5", "CQ"} << none
                                  << "memory 5 is out of range: it must be 1 to 4";
    // One character over the limit of 60, so an off-by-one in the length check shows.
    QTest::newRow("text of 61") << QStringList{"memory", "set", "1", QString(61, u'A')} << none
                                << "has 61 characters: it must have at most 60";
    // The three bytes are the UTF-8 form of one character, U+20AC. After "5" and a space it is the
    // third, so positions count characters from 1, not bytes.
    QTest::newRow("text with a euro sign")
        << QStringList{"send", QString::fromUtf8("5 \xe2\x82\xac")} << none
        << "holds character U+20ac at position 3, which the unit cannot carry";
    // A command line cannot carry a NUL: the memory file can, below.
    QTest::newRow("memory with escape and start of heading")
        << QStringList{"memory", "set", "1", QString::fromLatin1("Q\x1bR\x01V")} << none
        << "message \"Q\\x1bR\\x01V\" holds the control character U+001b at position 2";
    QTest::newRow("send with delete")
        << QStringList{"send", QString::fromLatin1("AB\x7f")} << none
        << "message \"AB\\x7f\" holds the control character U+007f at position 3";
    // fromLatin1 turns the byte 0x85 into the single character U+0085; read as UTF-8 it would be
    // an invalid sequence and the row would test something else.
    QTest::newRow("send with a C1 control")
        << QStringList{"send", QString::fromLatin1("AB\x85")} << none
        << "message \"AB\\x85\" holds the control character U+0085 at position 3";
    QTest::newRow("memory file with an escaped escape")
        << QStringList{"memory", "import", "FILE"}
        << QByteArray("VESK memory file 1\ntone 800\noutput-mode 1\nreverse off\n"
                      "memory 1 repeat 30 text \"OK\"\nmemory 2 repeat 30 text \"Q\\x1bR\"\n"
                      "memory 3 repeat 30 text \"OK\"\nmemory 4 repeat 30 text \"OK\"\n")
        << "line 6: message \"Q\\x1bR\" holds the control character U+001b at position 2";
    // Has to be written as an escape: a real NUL in the literal would end the QByteArray there and
    // cut the file short.
    QTest::newRow("memory file with an escaped NUL")
        << QStringList{"memory", "import", "FILE"}
        << QByteArray("VESK memory file 1\ntone 800\noutput-mode 1\nreverse off\n"
                      "memory 1 repeat 30 text \"OK\"\nmemory 2 repeat 30 text \"Q\\x00R\"\n"
                      "memory 3 repeat 30 text \"OK\"\nmemory 4 repeat 30 text \"OK\"\n")
        << "line 6: message \"Q\\x00R\" holds the control character U+0000 at position 2";
    QTest::newRow("repeat 0") << QStringList{"memory", "set", "1", "CQ", "--repeat", "0"} << none
                              << "repeat interval 0 is out of range: it must be whole seconds "
                                 "from 1 to 65535";
    // With the row above, this brackets the allowed range of 1 to 65535 from just outside at both
    // ends.
    QTest::newRow("repeat 65536") << QStringList{"memory", "set", "1", "CQ", "--repeat", "65536"}
                                  << none << "repeat interval 65536 is out of range";
    // Both tone limits are exclusive, so 50 and, in the next row, 10000 are themselves refused.
    QTest::newRow("tone 50") << QStringList{"send", "CQ", "--tone", "50"} << none
                             << "tone frequency 50 is out of range: it must be above 50 and "
                                "below 10000 Hz";
    QTest::newRow("tone 10000") << QStringList{"config", "--tone", "10000"} << none
                                << "tone frequency 10000 is out of range";
    QTest::newRow("speed 3000") << QStringList{"send", "CQ", "--speed", "3000"} << none
                                << "speed 3000 is out of range: it must be above 0 and below 3000";
    QTest::newRow("speed word") << QStringList{"send", "CQ", "--speed", "fast"} << none
                                << "speed \"fast\" is not a number";
    QTest::newRow("mode 6") << QStringList{"config", "--output-mode", "6"} << none
                            << "output mode 6 is out of range: it must be 1 to 5";
    QTest::newRow("reverse maybe") << QStringList{"config", "--reverse", "maybe"} << none
                                   << "reverse \"maybe\" is not allowed: it must be on or off";
    QTest::newRow("play 9") << QStringList{"play", "9"} << none << "memory 9 is out of range";
    QTest::newRow("monitor 0 s") << QStringList{"monitor", "--seconds", "0"} << none
                                 << "duration 0 is out of range";
    QTest::newRow("timeout 0") << QStringList{"--timeout", "0", "info"} << none
                               << "timeout 0 is out of range";
    QTest::newRow("unknown command") << QStringList{"flash"} << none << "unknown command \"flash\"";
    QTest::newRow("unknown option")
        << QStringList{"info", "--fast"} << none << "info: unknown option --fast";
    QTest::newRow("missing text") << QStringList{"memory", "set", "1"} << none
                                  << "memory: missing memory number and text";
    QTest::newRow("empty send") << QStringList{"send", ""} << none << "send: the text is empty";
    QTest::newRow("unreadable memory file")
        << QStringList{"memory", "import", "/nonexistent/memories.txt"} << none
        << "cannot read the memory file /nonexistent/memories.txt";
    // The fault is in the last of eight lines, so the whole file has to be checked before any of
    // its settings is sent.
    QTest::newRow("memory file with a bad entry")
        << QStringList{"memory", "import", "FILE"}
        << QByteArray("VESK memory file 1\ntone 800\noutput-mode 1\nreverse off\n"
                      "memory 1 repeat 30 text \"OK\"\nmemory 2 repeat 30 text \"OK\"\n"
                      "memory 3 repeat 30 text \"OK\"\nmemory 4 repeat 70000 text \"OK\"\n")
        << "line 8: repeat interval 70000 is out of range";
    QTest::newRow("script with one bad line after good ones")
        << QStringList{"run", "FILE"}
        << QByteArray("memory set 1 GOOD --repeat 10\nconfig --output-mode 2\n"
                      "send 'BAD TONE' --tone 20000\ninfo\n")
        << "script FILE, line 3: tone frequency 20000 is out of range";
    QTest::newRow("script with an open quote")
        << QStringList{"run", "FILE"} << QByteArray("info\nsend 'CQ\n")
        << "line 2: a quote ' is not closed";
    QTest::newRow("script running a script")
        << QStringList{"run", "FILE"} << QByteArray("run other.txt\n")
        << "line 1: \"run\" cannot stand in a script";
    QTest::newRow("port and device")
        << QStringList{"--port", "3", "info"} << none << "give --port or --device, not both";
    QTest::newRow("export into a missing folder")
        << QStringList{"memory", "export", "/nonexistent/memories.txt"} << none
        << "cannot write the memory file /nonexistent/memories.txt";
    QTest::newRow("export onto a folder") << QStringList{"memory", "export", "/"} << none
                                          << "cannot write the memory file /: it is a folder";
    QTest::newRow("script exporting into a missing folder after a store")
        << QStringList{"run", "FILE"}
        << QByteArray("memory set 1 GOOD --repeat 10\nmemory export /nonexistent/m.txt\n")
        << "script FILE, line 2: cannot write the memory file /nonexistent/m.txt";
}

void TestCliExit::badInputSendsNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, file);
    QFETCH(QString, message);

    Unit unit;
    QVERIFY(unit.start());
    QTemporaryDir dir;
    if (!file.isNull()) {
        const QString path = writeFile(dir, "FILE", file);
        // indexOf gives -1 when there is no such argument, so a row with file contents must have
        // FILE as an argument of its own, not as part of one.
        arguments.replace(arguments.indexOf("FILE"), path);
        message.replace("FILE", path);
    }
    const Result result = unit.cli(arguments);
    QVERIFY2(result.code == 2, qPrintable(result.describe()));
    QVERIFY2(QString::fromUtf8(result.err).contains(message), qPrintable(result.describe()));
    QVERIFY(result.out.isEmpty());
    // The port was never opened: the unit was not even reset, let alone sent anything.
    QTest::qWait(200);
    // The wait comes first because a late open might not be counted yet, and the zero would then
    // prove nothing.
    QCOMPARE(unit.opens(), 0);
    QVERIFY(unit.sim.received().isEmpty());
}

// The export's folder was there when the script was checked and is gone when the export comes,
// after the store: the unit was changed, so the failure is not "bad input, nothing sent".
void TestCliExit::failureAfterAStoreIsNoBadInput()
{
    Unit unit;
    QVERIFY(unit.start());
    QTemporaryDir dir;
    // Must exist before the script is sent: a missing folder is refused in advance with code 2,
    // and the store would never happen.
    QVERIFY(QDir(dir.path()).mkdir("out"));
    const QString target = dir.filePath("out/memories.txt");
    // Run through QProcess directly because the test has to act while the program is still
    // working.
    QProcess process;
    process.start(VESK_CLI_PATH, {"--device", unit.sim.slavePath(), "run", "-"});
    QVERIFY(process.waitForStarted());
    // The one-second monitor holds the script between the store and the export, which leaves time
    // to remove the folder.
    process.write("memory set 1 STORED --repeat 10\nmonitor --seconds 1\nmemory export " +
                  target.toUtf8() + "\n");
    // End of input tells the program that the script is complete.
    process.closeWriteChannel();
    // Waits for memory 1 with its repeat interval of 10 to arrive. Removing the folder earlier
    // could make the script fail its check before the store.
    QVERIFY(unit.sim.waitFor([](const QzSim &s) { return s.received().contains("C1 10 STORED"); }));
    QVERIFY(QDir(dir.filePath("out")).removeRecursively());
    QVERIFY(process.waitForFinished(20000));
    const QByteArray err = process.readAllStandardError();
    // Code 2 would tell the caller that the unit is unchanged, though memory 1 has been
    // overwritten.
    QVERIFY2(process.exitCode() == 1, err.constData());
    QVERIFY2(err.contains("cannot write the memory file " + target.toUtf8()), err.constData());
}

// With --json a script reads the failure where it reads results, as JSON with the exit code.
void TestCliExit::jsonFailureIsJson_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("bad input") << QStringList{"--json", "play", "5"} << 2
                               << "memory 5 is out of range: it must be 1 to 4";
    // The bad value stands before --json, so a parser that stops at the first error must still
    // find out that JSON is wanted.
    QTest::newRow("bad global option, --json after it")
        << QStringList{"--timeout", "0", "--json", "info"} << 2 << "timeout";
    QTest::newRow("no unit") << QStringList{"--device", "/dev/vesk-no-such", "info", "--json"} << 3
                             << "no unit found";
}

void TestCliExit::jsonFailureIsJson()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
    const Result result = runProgram(VESK_CLI_PATH, arguments);
    QCOMPARE(result.code, code);
    // Output that is not JSON gives an empty object here, so "error" reads as an empty string and
    // the next check fails.
    const QJsonObject json = QJsonDocument::fromJson(result.out).object();
    QVERIFY2(json["error"].toString().contains(message), qPrintable(result.describe()));
    // A missing exit_code reads as 0, which no row expects, so it cannot pass unnoticed.
    QCOMPARE(json["exit_code"].toInt(), code);
    QVERIFY(QString::fromUtf8(result.err).contains(json["error"].toString()));
}

// The misspellings cover the places where a word is looked up: global options, commands and the
// options of one command.
void TestCliExit::mistypedWordIsNamed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("global option") << QStringList{"--devcie", "/dev/x", "info"}
                                   << "unknown option --devcie (did you mean --device?)";
    QTest::newRow("command") << QStringList{"inof"}
                             << "unknown command \"inof\" (did you mean info?)";
    QTest::newRow("a command's option") << QStringList{"send", "CQ", "--no-wiat"}
                                        << "unknown option --no-wiat (did you mean --no-wait?)";
    // Ending at "(see" shows that no suggestion is made when no known option is close.
    QTest::newRow("nothing near") << QStringList{"send", "CQ", "--colour"}
                                  << "unknown option --colour (see";
}

void TestCliExit::mistypedWordIsNamed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Result result = runProgram(VESK_CLI_PATH, arguments);
    QCOMPARE(result.code, 2);
    QVERIFY2(QString::fromUtf8(result.err).contains(message), qPrintable(result.describe()));
}

// Supplies a main() with a QCoreApplication, enough for processes, serial ports and timed waits
// without a display.
QTEST_GUILESS_MAIN(TestCliExit)
#include "tst_cliexit.moc"
