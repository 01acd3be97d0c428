// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"
#include "unit/unitactions.h"

#include "firmware/firmwarehost.h"
#include "firmware/firmwareimage.h"
#include "firmware/firmwarerules.h"
#include "firmware/firmwareupdate.h"
#include "firmware/toolrunner.h"
#include "port/terminal.h"
#include "state/delay.h"
#include "state/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

namespace vesk::cli {

namespace {

// The program's side of the firmware procedure: the port of its own session, given up for the
// programmer's runs and taken back afterwards (the unit then resets and identifies itself
// again). It has no timer to stop.
class CliHost : public FirmwareHost {
public:
    explicit CliHost(Context &context) : m_context(context) {}

    void stopTimer1() override {}
    void startTimer1() override {}
    void closePort() override { m_context.releasePort(); }
    bool reopenPort(QString *why) override { return m_context.reclaimPort(why); }
    // The programmer opens the very device the session used.
    QString programmerPort() const override { return m_context.deviceName(); }

private:
    Context &m_context;
};

// The progress of the programmer's runs on standard error: one bar redrawn in place on a
// terminal, plain lines (one each tenth) for a log otherwise.
class ProgressReport {
public:
    ProgressReport() : m_terminal(isTerminal(stderr)), m_err(stderr) {}
    ~ProgressReport() { endBar(); }

    void started(const QString &port)
    {
        line(QStringLiteral("giving %1 to the programmer; the unit resets").arg(port));
    }

    // The runs are over: the results follow on lines of their own.
    void concluded() { endBar(); }

    void progressed(FirmwareStep step, int percent)
    {
        const QString name =
            step == FirmwareStep::ReadBack ? QStringLiteral("read-back") : QStringLiteral("write");
        const bool newStep = name != m_step;
        if (newStep)
            endBar();
        const bool nextTenth = newStep || percent / 10 != m_percent / 10;
        m_step = name;
        m_percent = percent;
        if (m_terminal)
            drawBar();
        else if (nextTenth)
            line(QStringLiteral("%1 %2%").arg(m_step).arg(percent));
    }

private:
    static constexpr int BarWidth = 30;

    void drawBar()
    {
        const int filled = m_percent * BarWidth / 100;
        const QString text = QStringLiteral("%1 [%2%3] %4%")
                                 .arg(m_step, -9)
                                 .arg(QString(filled, u'#'), QString(BarWidth - filled, u'.'))
                                 .arg(m_percent, 3);
        m_barShown = true;
        m_err << '\r' << text;
        m_err.flush();
    }

    void endBar()
    {
        if (m_barShown)
            m_err << '\n';
        m_err.flush();
        m_barShown = false;
    }

    void line(const QString &text)
    {
        endBar();
        m_err << text << '\n';
        m_err.flush();
    }

    bool m_terminal;
    QTextStream m_err;
    QString m_step;
    int m_percent = -1;
    bool m_barShown = false; // the terminal's last line is the bar
};

// What a firmware command prints: keys and texts, in the order of the plain output.
using Result = QList<QPair<QString, QString>>;

// "The firmware file ... failed." as a part of the program's own messages.
QString clause(QString sentence)
{
    if (sentence.endsWith(u'.'))
        sentence.chop(1);
    if (sentence.size() > 1 && sentence[1].isLower())
        sentence[0] = sentence[0].toLower();
    return sentence;
}

// One call of the procedure over the context's port, with its progress on standard error.
class Procedure {
public:
    explicit Procedure(Context &context)
        : m_context(context), m_unit(context.session().state()), m_host(context),
          m_update(m_unit, m_host, m_runner, m_timer)
    {
        m_unit.uploadBaud =
            readSettingsFile(QDir(context.folders().settings).filePath(SettingsFileName))
                .uploadBaud;
        m_update.setProgramFolder(context.programFolder());
        m_update.setBackupFolder(context.folders().backups);
        QObject::connect(&m_update, &FirmwareUpdate::started, &m_update,
                         [this] { m_progress.started(m_context.deviceName()); });
        QObject::connect(&m_update, &FirmwareUpdate::concluded, &m_update,
                         [this] { m_progress.concluded(); });
        QObject::connect(
            &m_update, &FirmwareUpdate::progressed, &m_update,
            [this](FirmwareStep step, int percent) { m_progress.progressed(step, percent); });
    }

    const SharedState &unit() const { return m_unit; }
    FirmwareUpdate &update() { return m_update; }
    const FirmwareUpdate &update() const { return m_update; }

    // Ends the program with exit code 1 unless the outcome is a success with the unit back on
    // its port; done says what a success achieved, kept (when given) where something the user
    // needs afterwards is kept.
    void check(const FirmwareOutcome &outcome, const QString &done, const QString &kept = {})
    {
        QString message;
        switch (outcome.status) {
        case FirmwareOutcome::Status::Succeeded:
            if (!outcome.reopenError.isEmpty())
                message = done;
            break;
        case FirmwareOutcome::Status::AnotherModel:
            message = QStringLiteral("the unit is a %1: firmware is written to a %2 only; "
                                     "nothing was touched")
                          .arg(m_unit.deviceModel, QLatin1String(RequiredModel));
            break;
        case FirmwareOutcome::Status::Refused:
            message = clause(outcome.why) + QStringLiteral("; nothing was touched");
            break;
        case FirmwareOutcome::Status::Failed:
            message = clause(outcome.why);
            break;
        }
        if (!outcome.reopenError.isEmpty())
            message += (outcome.succeeded() ? QStringLiteral(", but") : QStringLiteral(";")) +
                       QStringLiteral(" the unit is not back on %1: %2")
                           .arg(m_context.portName(), outcome.reopenError);
        const bool touched = outcome.status == FirmwareOutcome::Status::Failed ||
                             outcome.status == FirmwareOutcome::Status::Succeeded;
        if (!message.isEmpty() && touched && !kept.isEmpty())
            message += QStringLiteral("; ") + kept;
        if (!message.isEmpty())
            fail(exitcode::UnitFailed, message);
    }

    // The backups as they lie after a call.
    void addBackups(Result &result, const QString &backup) const
    {
        result.append({QStringLiteral("backup"), QDir::toNativeSeparators(backup)});
        const QString old = m_update.oldBackupPath();
        if (backup == m_update.backupPath() && fileExists(old))
            result.append({QStringLiteral("old_backup"), QDir::toNativeSeparators(old)});
    }

private:
    Context &m_context;
    SharedState m_unit;
    CliHost m_host;
    ProcessToolRunner m_runner;
    WaitTimer m_timer;
    ProgressReport m_progress;
    FirmwareUpdate m_update;
};

// The plain output's texts start in one column, after the longest key.
constexpr int KeyColumn = 18;

void printResult(Context &context, const Result &result)
{
    if (context.json()) {
        QJsonObject document;
        for (const auto &[key, text] : result)
            document.insert(key, text);
        context.printJson(document);
        return;
    }
    for (const auto &[key, text] : result)
        context.print(QStringLiteral("%1 ").arg(key + u':', -KeyColumn) + text);
}

Result unitResult(const Context &context, const SharedState &unit)
{
    return {{QStringLiteral("port"), context.portName()},
            {QStringLiteral("model"), unit.deviceModel},
            {QStringLiteral("serial"), unit.serialText}};
}

void runBackup(Context &context, const QString &file)
{
    Procedure procedure(context);
    const QString backup = file.isEmpty() ? procedure.update().backupPath() : file;
    const FirmwareOutcome outcome = procedure.update().backUp(file);
    procedure.check(outcome, QStringLiteral("the flash is read back into ") +
                                 QDir::toNativeSeparators(backup));
    Result result = unitResult(context, procedure.unit());
    result.append({QStringLiteral("firmware"), procedure.unit().firmwareVersion});
    procedure.addBackups(result, backup);
    printResult(context, result);
}

// Asks question on standard error and reads the answer from standard input (a terminal): only
// "y" or "yes" is a yes.
bool answeredYes(const QString &question)
{
    QTextStream err(stderr);
    err << question << " [y/N] ";
    err.flush();
    const QString answer = QTextStream(stdin).readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// Asks on the terminal, naming the unit, the image and the backup; anything but yes ends the
// program with nothing sent.
void confirm(const Context &context, const Procedure &procedure, const QString &image)
{
    QTextStream err(stderr);
    const SharedState &unit = procedure.unit();
    err << QStringLiteral("The %1 S/N %2 with firmware %3 on %4 gets %5;\n"
                          "its present firmware is backed up first to %6.\n")
               .arg(unit.deviceModel, unit.serialText, unit.firmwareVersion, context.portName(),
                    QDir::toNativeSeparators(image),
                    QDir::toNativeSeparators(procedure.update().backupPath()));
    err.flush();
    if (!answeredYes(
            QStringLiteral("Write new firmware binary file to Your device. Are You sure ?")))
        badInput(QStringLiteral("firmware write: not written, the answer was not yes"));
}

// "yes" when the saved memories were written back, "unchanged" when none differed after the
// update, "no" otherwise (declined, or they could not be read or written).
QString memoriesRestored(const FirmwareOutcome &outcome, bool differed)
{
    if (outcome.memoriesRestored)
        return QStringLiteral("yes");
    return differed || !outcome.memoryError.isEmpty() ? QStringLiteral("no")
                                                      : QStringLiteral("unchanged");
}

// The memories are kept across the update: saved beside the backup before it, and written back
// after it when they differ and the answer is yes (--yes answers yes).
void runWrite(Context &context, const QString &image, bool ask)
{
    Procedure procedure(context);
    if (ask)
        confirm(context, procedure, image);
    UnitMemoryKeeper keeper(context.unit());
    procedure.update().setMemoryKeeper(&keeper);
    bool differed = false;
    procedure.update().setRestoreQuestion([&differed, ask](const QString &question) {
        differed = true;
        return !ask || answeredYes(question);
    });
    const QString formerVersion = procedure.unit().firmwareVersion;
    const QString putBack = QStringLiteral("vesk-cli memory import puts them back");
    const FirmwareOutcome outcome = procedure.update().write(image);
    // The very file this update saved the memories in: never one an earlier update left.
    const QString snapshot = QDir::toNativeSeparators(outcome.memorySnapshot);
    const QString kept = snapshot.isEmpty()
                             ? QString()
                             : QStringLiteral("the memories from before the update are saved in "
                                              "%1 (%2)")
                                   .arg(snapshot, putBack);
    procedure.check(outcome,
                    QDir::toNativeSeparators(image) + QStringLiteral(" is written and verified"),
                    kept);
    Result result = unitResult(context, procedure.unit());
    result.append({QStringLiteral("firmware_before"), formerVersion});
    procedure.addBackups(result, procedure.update().backupPath());
    result.append({QStringLiteral("memories"), snapshot});
    result.append({QStringLiteral("written"), QDir::toNativeSeparators(image)});
    // What the unit tells after its reset with the new firmware.
    result.append({QStringLiteral("firmware"), context.session().state().firmwareVersion});
    result.append({QStringLiteral("memories_restored"), memoriesRestored(outcome, differed)});
    printResult(context, result);
    if (!outcome.memoryError.isEmpty())
        fail(exitcode::UnitFailed, QStringLiteral("the firmware is written, but %1 (%2)")
                                       .arg(clause(outcome.memoryError), putBack));
}

Action parseBackup(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("firmware backup"), arguments, {});
    args.expectPositional(0, 1, {});
    QString file;
    if (!args.positional().isEmpty()) {
        const QFileInfo info(args.positional()[0]);
        if (info.isDir())
            badInput(QStringLiteral("firmware backup: %1 is a folder, not a file")
                         .arg(args.positional()[0]));
        if (!info.absoluteDir().exists())
            badInput(QStringLiteral("firmware backup: the folder of %1 does not exist")
                         .arg(args.positional()[0]));
        file = info.absoluteFilePath();
    }
    return {true, [file](Context &context) { runBackup(context, file); }};
}

Action parseWrite(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("firmware write"), arguments, {},
                         {QStringLiteral("--yes")});
    args.expectPositional(1, 1, QStringLiteral("firmware file"));
    const QString image = QFileInfo(args.positional()[0]).absoluteFilePath();
    QString why;
    if (!checkFirmwareFile(image, nullptr, &why))
        badInput(QStringLiteral("firmware write: ") + clause(why));
    const bool ask = !args.flag(QStringLiteral("--yes"));
    if (ask && !isTerminal(stdin))
        badInput(QStringLiteral("firmware write asks before it writes, and standard input is "
                                "not a terminal: give --yes to write without asking"));
    return {true, [image, ask](Context &context) { runWrite(context, image, ask); }};
}

Action parseFirmware(const QStringList &arguments)
{
    const QString action = arguments.value(0);
    if (action == QLatin1String("backup"))
        return parseBackup(arguments.mid(1));
    if (action == QLatin1String("write"))
        return parseWrite(arguments.mid(1));
    if (action.isEmpty())
        badInput(QStringLiteral("firmware: missing backup or write (see \"vesk-cli help "
                                "firmware\")"));
    badInput(
        QStringLiteral("firmware: unknown action \"%1\": it must be backup or write").arg(action));
}

} // namespace

Command firmwareCommand()
{
    return {
        QStringLiteral("firmware"),
        QStringLiteral("firmware backup [FILE] | write FILE [--yes]"),
        QStringLiteral("read the flash back into a backup; write a new firmware, backed up first, "
                       "memories kept"),
        QStringLiteral(
            "backup reads the unit's flash back with avrdude into FILE, or without FILE into\n"
            "the backup the firmware update window makes: 82<model><version>.bkp (82100123.bkp\n"
            "for a DA10 with firmware 1.23) in the backup folder (\"vesk-cli info\" names it),\n"
            "the earlier one of that name kept as oldback.bkp. The flash is read into a new\n"
            "file beside the backup, which takes the backup's place only once the read-back\n"
            "has succeeded: one that fails leaves every earlier backup, and FILE, as it was.\n\n"
            "write is the firmware update window's whole procedure: the unit must be a DA10,\n"
            "FILE a readable Intel HEX image that fits the 32 KB flash (any name: a .bkp\n"
            "backup too, to put an earlier firmware back); the present flash is backed up as\n"
            "above, and only then is FILE written and verified. It asks before it writes\n"
            "unless --yes is given; without --yes and without a terminal to ask on it\n"
            "refuses (exit code 2) and sends nothing.\n\n"
            "write keeps the unit's memories as the window does: before it gives the port up\n"
            "it reads the four memories and the parameters and saves them beside the backup,\n"
            "under the backup's name with .mem (82100123.mem), in the format of \"memory\n"
            "export\"; when that file holds other memories (from an earlier update), under\n"
            "that name with the time added (82100123-20260116-153012.mem), so that no earlier\n"
            "one is overwritten. When they cannot be read or saved, nothing is touched. After\n"
            "the write it reads them again; when any differs (a firmware that lays out its\n"
            "memory anew clears them) it asks whether to write the saved ones back (the\n"
            "memories, then the tone, as the window's Save) and reads them back. --yes\n"
            "answers yes to both questions: the write and writing the saved memories back.\n\n"
            "avrdude is taken from the program's folder, else from PATH. The port is given up\n"
            "for avrdude's runs and opened again afterwards (the unit resets twice more).\n"
            "Progress goes to standard error: a bar on a terminal, plain lines otherwise.\n"
            "The result goes to standard output: port, model, serial, backup, old_backup (when\n"
            "there is one), and for write: firmware_before, memories (the .mem file saved),\n"
            "written, firmware (what the unit reports after the write) and memories_restored:\n"
            "yes, unchanged (none differed, nothing written back) or no (not written back:\n"
            "declined, or they could not be read or written again). With --json as one object\n"
            "with these keys.\n"
            "A file that is not a firmware image is refused before the port is opened (exit\n"
            "code 2); a failed programmer run ends with exit code 1 and says which. When the\n"
            "firmware is written but the memories could not be read again or written back,\n"
            "the result is printed and the program ends with exit code 1, naming the .mem\n"
            "file (\"vesk-cli memory import FILE\" puts it back)."),
        true,
        parseFirmware};
}

} // namespace vesk::cli
