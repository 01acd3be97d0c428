// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmwareprocedure.h"
#include "unit/unitactions.h"
#include "unit/unitfirmware.h"

#include <QFileInfo>

namespace vesk::cli {

namespace {

// Reads the flash back into file, or into the updater's own backup path when file is empty. The
// result is put together from the state before the run and the paths, and is printed after the
// outcome has been checked.
void runBackup(Context &context, const QString &file)
{
    // session() connects on first use, so this line also opens the port. The state is copied
    // rather than referenced, because the unit resets during the run and the session's state may
    // change with it.
    const SharedState before = context.session().state();
    UnitFirmware run(context.unit(), context.programFolder(), context.folders().backups,
                     uploadBaudOf(context));
    ProgressReport progress;
    // Must come after the connection has been made, since deviceName() is empty until then.
    progress.follow(run.update(), context.deviceName());
    // Settled before the run because the success text and the result both name this path. An empty
    // file stands for the default backup.
    const QString backup = file.isEmpty() ? run.update().backupPath() : file;
    const FirmwareOutcome outcome = run.backUp(file);
    checkOutcome(context, before.deviceModel, outcome,
                 QStringLiteral("the flash is read back into ") + QDir::toNativeSeparators(backup));
    Result result = unitResult(context, before);
    result.append({QStringLiteral("firmware"), before.firmwareVersion});
    result.append({QStringLiteral("backup"), QDir::toNativeSeparators(backup)});
    // An older backup is kept aside just for the default name. With a FILE given, an oldback.bkp
    // lying there from another run has nothing to do with this one and is not reported.
    const QString old = run.update().oldBackupPath();
    if (file.isEmpty() && fileExists(old))
        result.append({QStringLiteral("old_backup"), QDir::toNativeSeparators(old)});
    printResult(context, result);
}

// Asks on the terminal, naming the unit, the image and the backup; anything but yes ends the
// program with nothing sent.
void confirm(const Context &context, const SharedState &unit, const QString &image,
             const QString &backup)
{
    // Written to standard error, which leaves standard output to the result even when that is
    // piped elsewhere.
    QTextStream err(stderr);
    err << QStringLiteral("The %1 S/N %2 with firmware %3 on %4 gets %5;\n"
                          "its present firmware is backed up first to %6.\n")
               .arg(unit.deviceModel, unit.serialText, unit.firmwareVersion, context.portName(),
                    QDir::toNativeSeparators(image), QDir::toNativeSeparators(backup));
    // Flushed before the question is put, as buffered text could otherwise appear after the prompt
    // it explains.
    err.flush();
    // A refusal leaves through badInput, so runWrite does not reach run.write(). The exit code is
    // then settled by exitCodeOf, which looks at whether anything was sent while connecting.
    if (!answeredYes(
            QStringLiteral("Write new firmware binary file to Your device. Are You sure ?")))
        badInput(QStringLiteral("firmware write: not written, the answer was not yes"));
}

// The unit layer's update: the memories are kept across it, saved beside the backup before it
// and written back after it when they differ and the answer is yes (--yes answers yes).
void runWrite(Context &context, const QString &image, bool ask)
{
    // A copy from before the write: the confirmation, the outcome check and the result all
    // describe the unit as it was, while the firmware version after the write comes from
    // written.firmwareAfter.
    const SharedState before = context.session().state();
    UnitFirmware run(context.unit(), context.programFolder(), context.folders().backups,
                     uploadBaudOf(context));
    ProgressReport progress;
    progress.follow(run.update(), context.deviceName());
    // With --yes neither question is set up: the confirmation is skipped and no restore question
    // is handed to the updater.
    if (ask) {
        // Stands before run.write(), the call that does the update, so that declining leaves the
        // flash as it is.
        confirm(context, before, image, run.update().backupPath());
        // Asked later, from inside run.write(), when the memories differ after the new firmware
        // has started.
        run.setRestoreQuestion(answeredYes);
    }
    // Used twice: with the saved file's name if the update fails, and again if just the memories
    // could not be put back.
    const QString putBack = QStringLiteral("vesk-cli memory import puts them back");
    // Does the whole procedure. Its result carries the paths really used and the versions before
    // and after, so the lines below take them from there instead of working them out again.
    const UnitFirmware::Result written = run.write(image);
    const FirmwareOutcome &outcome = written.outcome;
    // The very file this update saved the memories in: never one an earlier update left.
    const QString snapshot = QDir::toNativeSeparators(written.memories);
    // Empty when no memories were saved, so that a failure message does not point to a file that
    // does not exist.
    const QString kept = snapshot.isEmpty()
                             ? QString()
                             : QStringLiteral("the memories from before the update are saved in "
                                              "%1 (%2)")
                                   .arg(snapshot, putBack);
    // A failed update is dealt with here, before the result is put together, and the message can
    // add where the memories are kept.
    checkOutcome(context, before.deviceModel, outcome,
                 QDir::toNativeSeparators(image) + QStringLiteral(" is written and verified"),
                 kept);
    Result result = unitResult(context, before);
    result.append({QStringLiteral("firmware_before"), written.firmwareBefore});
    result.append({QStringLiteral("backup"), QDir::toNativeSeparators(written.backup)});
    // Left out when there was no earlier backup, so a reader of the JSON must expect this key to
    // be missing.
    if (!written.oldBackup.isEmpty())
        result.append({QStringLiteral("old_backup"), QDir::toNativeSeparators(written.oldBackup)});
    result.append({QStringLiteral("memories"), snapshot});
    result.append({QStringLiteral("written"), QDir::toNativeSeparators(image)});
    // What the unit tells after its reset with the new firmware.
    result.append({QStringLiteral("firmware"), written.firmwareAfter});
    result.append({QStringLiteral("memories_restored"), written.memoriesRestored});
    printResult(context, result);
    // Comes after printResult on purpose: the firmware is written, so the result is still shown,
    // and the exit code of 1 then tells that the memories were not put back.
    if (const QString memories = memoryFailureText(outcome, putBack); !memories.isEmpty())
        fail(exitcode::UnitFailed, memories);
}

// Accepts at most one file name and checks it without opening the port. No name leaves file empty,
// which runBackup takes as the default backup.
Action parseBackup(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("firmware backup"), arguments, {});
    args.expectPositional(0, 1, {});
    QString file;
    if (!args.positional().isEmpty()) {
        // A folder as the target, or a target in a folder that does not exist, is refused now
        // rather than after the unit has been disturbed.
        const QFileInfo info(args.positional()[0]);
        if (info.isDir())
            badInput(QStringLiteral("firmware backup: %1 is a folder, not a file")
                         .arg(args.positional()[0]));
        if (!info.absoluteDir().exists())
            badInput(QStringLiteral("firmware backup: the folder of %1 does not exist")
                         .arg(args.positional()[0]));
        // Made absolute so that the path no longer depends on the current folder when the action
        // or a separate program uses it.
        file = info.absoluteFilePath();
    }
    return {true, [file](Context &context) { runBackup(context, file); }};
}

Action parseWrite(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("firmware write"), arguments, {},
                         {QStringLiteral("--yes")});
    args.expectPositional(1, 1, QStringLiteral("firmware file"));
    // The action keeps this path and not the file's content, so the file has to stay in place
    // until the write has run.
    const QString image = QFileInfo(args.positional()[0]).absoluteFilePath();
    QString why;
    // The image is checked while parsing, so an unreadable or unfit file is refused before the
    // port is opened. why receives the reason for the message.
    if (!checkFirmwareFile(image, nullptr, &why))
        badInput(QStringLiteral("firmware write: ") + clause(why));
    const bool ask = !args.flag(QStringLiteral("--yes"));
    // The question needs someone to answer it. Checking this here ends a run from a pipe or a job
    // with exit code 2 at once, instead of after the unit has been connected.
    if (ask && !isTerminal(stdin))
        badInput(QStringLiteral("firmware write asks before it writes, and standard input is "
                                "not a terminal: give --yes to write without asking"));
    return {true, [image, ask](Context &context) { runWrite(context, image, ask); }};
}

// Picks the parser from the first word and hands it the remaining ones, so "write a.hex --yes"
// reaches parseWrite as "a.hex --yes". The two badInput calls at the end do not return, which is
// why no return follows them.
Action parseFirmware(const QStringList &arguments)
{
    // value(0) gives an empty string for an empty list, where an index would be out of range. The
    // missing action is then reported below.
    const QString action = arguments.value(0);
    if (action == QLatin1String("backup"))
        return parseBackup(arguments.mid(1));
    if (action == QLatin1String("write"))
        return parseWrite(arguments.mid(1));
    if (action == QLatin1String("recover"))
        return parseRecover(arguments.mid(1));
    if (action.isEmpty())
        badInput(QStringLiteral("firmware: missing backup, write or recover (see \"vesk-cli "
                                "help firmware\")"));
    badInput(QStringLiteral("firmware: unknown action \"%1\": it must be backup, write or recover")
                 .arg(action));
}

} // namespace

Command firmwareCommand()
{
    // One table entry stands for the three actions, and parseFirmware splits them. The synopsis
    // and the help are plain text, so an action or option added to the parsers has to be added
    // here by hand.
    return {
        QStringLiteral("firmware"),
        QStringLiteral(
            "firmware backup [FILE] | write FILE [--yes] | recover FILE --model M [--yes]"),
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
            "file (\"vesk-cli memory import FILE\" puts it back).\n\n"
            "When the port goes away while avrdude runs (the unit was unplugged), avrdude is\n"
            "stopped at once; every backup and the saved memories are kept, and the message\n"
            "says whether the unit may be left with a half-written firmware.\n\n"
            "recover brings back a unit whose firmware no longer starts: it answers its\n"
            "bootloader after a reset but never identifies itself (a write cut short). It\n"
            "needs --port or --device, and --model (DA10: the unit cannot say it). The flash\n"
            "is read back first into 82<nn>-recovery-<time>.bkp in the backup folder (a new\n"
            "file; when the bootloader cannot read, a note says so and the write goes on),\n"
            "then FILE is written and verified and the unit's identification is awaited and\n"
            "shown. The memories are neither saved nor written back. It asks before it\n"
            "writes unless --yes is given. A unit that does identify itself is refused\n"
            "(exit code 2): firmware write keeps its memories."),
        true,
        parseFirmware};
}

} // namespace vesk::cli
