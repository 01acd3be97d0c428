// SPDX-License-Identifier: GPL-3.0-or-later
// The bash completion the package installs, sourced into a plain bash as bash-completion does:
// what it offers for a line typed so far, and that it offers exactly the options and commands
// the programs' own parsers take (as their --help and "vesk-cli help COMMAND" name them).
#include "docsprograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk::test;

namespace {

// Checks the installed bash completion from two sides: fixed lines with the words they must yield,
// and the options and commands printed in the programs' help. Each test hands a typed line to
// offered(), which sets up in a new bash the variables a completion function reads, calls the
// registered function and returns its replies sorted. The expected words come from table rows, or
// from help text cut up by block(), cliCommands() and longOptions(). The rows that complete paths
// and COM numbers rely on the files initTestCase() puts into m_folder, and are therefore run in
// that folder or name it.
const QString CompletionDir = QStringLiteral(VESK_COMPLETION_DIR);

// What the completion offers for line, the cursor at its end (a trailing blank starts a new
// word), run in folder.
QStringList offered(const QString &line, const QString &folder = QDir::tempPath())
{
    // Splits at single blanks without any notion of quoting: "vesk-cli memory " gives "vesk-cli",
    // "memory" and an empty third word, so COMP_CWORD becomes 2 and points at the new word. The
    // words go into the script between single quotes as they are, so line must not contain one.
    QStringList words = line.split(QLatin1Char(' '));
    // The first word may be a full path. The completion file and its registration go by the bare
    // file name, while COMP_WORDS[0] keeps the path.
    const QString program = QFileInfo(words.first()).fileName();
    QString script =
        QStringLiteral("source '%1/%2' || exit 3\nCOMP_WORDS=(").arg(CompletionDir, program);
    for (const QString &word : words)
        script += QLatin1Char('\'') + word + QStringLiteral("' ");
    script += QStringLiteral(")\nCOMP_CWORD=%1\nCOMP_LINE='%2'\nCOMP_POINT=${#COMP_LINE}\n")
                  .arg(words.size() - 1)
                  .arg(line);
    // Exit code 4 tells a file that registers nothing for the program from one that cannot be
    // sourced, which ends with 3.
    script += QStringLiteral("complete -p %1 >/dev/null || exit 4\n").arg(program);
    // Bash calls a completion function with the command, the word at the cursor and the word
    // before it. The sed call takes the function's name from behind -F in the registration, so the
    // test needs no name of its own.
    script += QStringLiteral("fn=$(complete -p %1 | sed -n 's/.*-F \\([^ ]*\\).*/\\1/p')\n"
                             "$fn %1 \"${COMP_WORDS[COMP_CWORD]}\" "
                             "\"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
                             "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                  .arg(program);
    // Without the start-up files no completion or setting of the user's account can change the
    // result.
    const Run run = runTool(QStringLiteral("bash"), {"--norc", "--noprofile", "-c", script},
                            QProcessEnvironment::systemEnvironment(), folder);
    // Output on standard error counts as a failure even with exit code 0. The report is returned
    // as the only item, so the caller's comparison fails and prints it.
    if (run.code != 0 || !run.err.isEmpty())
        return {QStringLiteral("(failed: %1)").arg(run.describe())};
    // printf writes one empty line for an empty COMPREPLY; dropping empty parts turns that into an
    // empty list.
    QStringList items = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    items.sort();
    return items;
}

// Joins the words into one text so that offered words and help text pass through the same
// longOptions().
QSet<QString> optionsOf(const QStringList &words)
{
    return longOptions(words.join(QLatin1Char(' ')));
}

// Looks at standard output alone, not at the exit code: a program that fails gives an empty or
// short text. The tests that compare whole option sets therefore check for a known option first.
QString helpText(const QString &program, const QStringList &arguments)
{
    return runTool(program, arguments).out;
}

// The lines of text from the one starting with first up to the one starting with end.
QString block(const QString &text, const QString &first, const QString &end)
{
    // The search for end begins one character after the start of first. Without first the result
    // is empty; without end it runs to the close of the text.
    const qsizetype from = text.indexOf(first);
    const qsizetype to = text.indexOf(end, from + 1);
    return from < 0 ? QString() : text.mid(from, to < 0 ? -1 : to - from);
}

// vesk-cli's commands, as its --help lists them.
QStringList cliCommands()
{
    const QString commands = block(helpText(QStringLiteral(VESK_CLI_PATH), {"--help"}),
                                   QStringLiteral("\nCommands:"), QStringLiteral("\n\n"));
    // Exactly two blanks may precede a name, so continuation lines that are indented deeper do not
    // count as commands.
    static const QRegularExpression command(QStringLiteral("(?m)^  ([a-z]+)\\b"));
    QStringList names;
    for (auto it = command.globalMatch(commands); it.hasNext();)
        names += it.next().captured(1);
    return names;
}

} // namespace

// Qt Test runs initTestCase() first and calls a slot ending in _data before the test of the same
// name, which then runs once for each row.
class TestCompletion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void offers_data();
    void offers();
    void cliOffersTheGlobalOptionsAndCommandsOfItsParser();
    void cliOffersEachCommandsOptions_data();
    void cliOffersEachCommandsOptions();
    void webOffersTheOptionsOfItsParser();

private:
    QTemporaryDir m_folder; // files and folders for the completion of paths
};

void TestCompletion::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // "data" is a folder and "dump.txt" a file with the same first letter, so the --data-folder
    // row fails if files are offered too.
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("data")));
    for (const char *name : {"beacon.txt", "unit", "41100130.hex", "dump.txt"}) {
        QFile file(m_folder.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QDir folder(m_folder.path());
    QVERIFY(folder.mkpath(QStringLiteral("cli/ports")));
    QVERIFY(QFile::copy(QStringLiteral(VESK_CLI_PATH),
                        folder.filePath(QStringLiteral("cli/vesk-cli"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"),
                        folder.filePath(QStringLiteral("cli/ports/com3"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"),
                        folder.filePath(QStringLiteral("cli/ports/com12"))));
    // "gone" is never created, so com7 is a dangling link and 7 must be absent from the COM
    // numbers offered.
    QVERIFY(QFile::link(folder.filePath(QStringLiteral("gone")),
                        folder.filePath(QStringLiteral("cli/ports/com7"))));
}

void TestCompletion::offers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a command") << "vesk-cli mem" << QStringList{"memory"};
    // The command is the seventh word here; a completion that took the values 3 or 5 for it would
    // not reach "firmware".
    QTest::newRow("after global options and their values")
        << "vesk-cli --json --port 3 --timeout 5 f" << QStringList{"firmware"};
    QTest::newRow("memory's sub-commands")
        << "vesk-cli memory " << QStringList{"export", "get", "import", "set"};
    QTest::newRow("an option of memory set")
        << "vesk-cli memory set 1 VVV --r" << QStringList{"--repeat"};
    QTest::newRow("on or off") << "vesk-cli config --tone 700 --reverse "
                               << QStringList{"off", "on"};
    QTest::newRow("the output modes")
        << "vesk-cli config --output-mode " << QStringList{"1", "2", "3", "4", "5"};
    QTest::newRow("the model to recover")
        << "vesk-cli --device unit firmware recover 41100130.hex --model " << QStringList{"DA10"};
    QTest::newRow("the firmware file")
        << "vesk-cli firmware write 41" << QStringList{"41100130.hex"};
    QTest::newRow("the memory file") << "vesk-cli memory import be" << QStringList{"beacon.txt"};
    QTest::newRow("a device by its path") << "vesk-cli --device ./un" << QStringList{"./unit"};
    QTest::newRow("the commands to help with") << "vesk-cli help p" << QStringList{"ports", "play"};
    QTest::newRow("nothing for a number") << "vesk-cli send VVV --speed " << QStringList{};
    // The COM numbers that exist: a copy of vesk-cli whose "ports" folder holds COM3 and COM12,
    // and COM7 linked to a device that is not there.
    QTest::newRow("the COM numbers that exist")
        << m_folder.filePath(QStringLiteral("cli/vesk-cli")) + " --json --port "
        << QStringList{"12", "3"};
    QTest::newRow("the COM numbers from 1")
        << m_folder.filePath(QStringLiteral("cli/vesk-cli")) + " --port 1" << QStringList{"12"};
#ifdef VESK_WEB_PATH
    QTest::newRow("vesk-web's TLS options")
        << "vesk-web --tls-" << QStringList{"--tls-cert", "--tls-key"};
    QTest::newRow("vesk-web's broker options")
        << "vesk-web --mqtt-c" << QStringList{"--mqtt-ca", "--mqtt-commands"};
    QTest::newRow("vesk-web's data folder is a folder")
        << "vesk-web --data-folder d" << QStringList{"data"};
    QTest::newRow("vesk-web's certificate is a file")
        << "vesk-web --tls-cert be" << QStringList{"beacon.txt"};
#endif
}

// offered() returns its words sorted as text, so the expected ones are sorted likewise and a row
// may list them in any order: {"ports", "play"} becomes {"play", "ports"}, and "12" comes before
// "3".
void TestCompletion::offers()
{
    QFETCH(QString, line);
    QFETCH(QStringList, expected);
    expected.sort();
    QCOMPARE(offered(line, m_folder.path()), expected);
}

void TestCompletion::cliOffersTheGlobalOptionsAndCommandsOfItsParser()
{
    const QString help = helpText(QStringLiteral(VESK_CLI_PATH), {"--help"});
    // Only the part between the two headings counts, so an option named elsewhere in the help does
    // not pass for a global one.
    const QSet<QString> globals =
        longOptions(block(help, QStringLiteral("\nGlobal options"), QStringLiteral("\nCommands:")));
    // Guards the comparison below: with a help text that could not be read, two empty sets would
    // be equal.
    QVERIFY2(globals.contains(QStringLiteral("--device")), qPrintable(help));
    const QStringList first = offered(QStringLiteral("vesk-cli "));
    QCOMPARE(optionsOf(first), globals);

    QStringList commands = cliCommands();
    QVERIFY2(commands.contains(QStringLiteral("firmware")), qPrintable(help));
    // The completion offers "help" as well, which is added by hand. Were it also in the list of
    // --help, it would stand here twice and the comparison would fail.
    commands += QStringLiteral("help");
    commands.sort();
    QStringList words;
    for (const QString &word : first)
        if (!word.startsWith(QLatin1Char('-')))
            words += word;
    QCOMPARE(words, commands);
}

// One row for each form of each command, as "vesk-cli help COMMAND" writes its usage:
// "memory get [N] | set N TEXT [--repeat S] | ...", "send TEXT [--speed S] ...".
void TestCompletion::cliOffersEachCommandsOptions_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("options");
    for (const QString &command : cliCommands()) {
        const QString help = helpText(QStringLiteral(VESK_CLI_PATH), {"help", command});
        // Keeps what follows the command's name on the first line. For memory this starts with "
        // get [N] | set N TEXT [--repeat S]", which splits into the forms get and set and gives
        // the lines "vesk-cli memory get --" and "vesk-cli memory set --".
        const QString usage = help.section(QLatin1Char('\n'), 0, 0)
                                  .section(QStringLiteral("[global options] ") + command, 1);
        const QStringList forms = usage.split(QStringLiteral(" | "));
        for (const QString &form : forms) {
            static const QRegularExpression sub(QStringLiteral("^\\s*([a-z]+)\\b"));
            // Only a command with several forms has its sub-command in front; with a single form
            // the line stays at "vesk-cli send --".
            const QString word = forms.size() > 1 ? sub.match(form).captured(1) : QString();
            QStringList options = longOptions(form).values();
            options += QStringLiteral("--help");
            options.sort();
            const QString line = QStringLiteral("vesk-cli ") + command +
                                 (word.isEmpty() ? QString() : QLatin1Char(' ') + word) +
                                 QStringLiteral(" --");
            QTest::newRow(qPrintable(line)) << line << options;
        }
    }
}

// Compares sorted lists for equality, so an option offered too much fails just as a missing one
// does.
void TestCompletion::cliOffersEachCommandsOptions()
{
    QFETCH(QString, line);
    QFETCH(QStringList, options);
    QCOMPARE(offered(line), options);
}

void TestCompletion::webOffersTheOptionsOfItsParser()
{
#ifdef VESK_WEB_PATH
    const QSet<QString> help = longOptions(helpText(QStringLiteral(VESK_WEB_PATH), {"--help"}));
    QVERIFY(help.contains(QStringLiteral("--listen")));
    const QSet<QString> completed = optionsOf(offered(QStringLiteral("vesk-web --")));
    // Two checks instead of one comparison, so that the message names the options at fault and the
    // side that lacks them.
    QVERIFY2(completed.contains(help), qPrintable("not completed: " + missing(help, completed)));
    QVERIFY2(help.contains(completed), qPrintable("not an option: " + missing(completed, help)));
#else
    QSKIP("vesk-web is not built");
#endif
}

QTEST_GUILESS_MAIN(TestCompletion)
#include "tst_completion.moc"
