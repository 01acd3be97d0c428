// SPDX-License-Identifier: GPL-3.0-or-later
// "firmware recover": a unit whose application no longer starts gets a firmware through its
// bootloader, without being asked anything first.
#include "firmwareprocedure.h"
#include "unit/unitfirmware.h"

#include <QFileInfo>

namespace vesk::cli {

namespace {

// Asks on the terminal, naming the port, the model and the image; anything but yes ends the
// program with nothing sent.
void confirmRecovery(const Context &context, const QString &image, const QString &model)
{
    // The notice goes to standard error, so that standard output carries only the result.
    QTextStream err(stderr);
    err << QStringLiteral("Nothing identifies itself on %1; its bootloader gets %2 as the "
                          "firmware of a %3.\n")
               .arg(context.portName(), QDir::toNativeSeparators(image), model);
    // QTextStream buffers its text; without the flush the question could appear before the notice
    // it refers to.
    err.flush();
    if (!answeredYes(
            QStringLiteral("Write new firmware binary file to Your device. Are You sure ?")))
        badInput(QStringLiteral("firmware recover: not written, the answer was not yes"));
}

void runRecover(Context &context, const QString &image, const QString &model, bool ask)
{
    const Options &options = context.options();
    // A silent unit can't be found by its identification, so the user has to name the port; either
    // option is enough.
    if (!options.comPort && options.device.isEmpty())
        badInput(QStringLiteral("firmware recover needs the unit's port: give --port N or "
                                "--device PATH"));
    // Has to come before unit() below, because here a port on which nothing identifies itself is
    // the expected case.
    context.allowSilentUnit();
    UnitConnection &unit = context.unit();
    // A unit that still identifies itself is turned away, because FirmwareUpdate skips saving and
    // checking the memories in a recovery, while an ordinary write does both.
    if (unit.state() == UnitConnection::State::Connected)
        badInput(QStringLiteral("firmware recover: the %1 S/N %2 on %3 identifies itself: "
                                "\"vesk-cli firmware write\" updates it and keeps its memories")
                     .arg(unit.unit().deviceModel, unit.unit().serialText, context.portName()));
    if (ask)
        confirmRecovery(context, image, model);
    UnitFirmware recovery(unit, context.programFolder(), context.folders().backups,
                          uploadBaudOf(context));
    ProgressReport progress;
    // Followed before recover() is called, since the stage texts and progress are emitted while
    // the recovery runs.
    progress.follow(recovery.update(), context.deviceName());
    const FirmwareOutcome outcome = recovery.recover(image, model);
    checkOutcome(context, model, outcome,
                 QDir::toNativeSeparators(image) + QStringLiteral(" is written and verified"));
    // Read after the recovery, so the version reported is what the unit says now and not what the
    // image's file name suggests.
    const SharedState &now = context.session().state();
    Result result = unitResult(context, now);
    result.append({QStringLiteral("firmware"), now.firmwareVersion});
    // A failed read-back does not stop a recovery: FirmwareUpdate then leaves recoveryBackup empty
    // and gives the reason in backupNote, so "backup" is empty and "backup_note" follows it.
    result.append({QStringLiteral("backup"), QDir::toNativeSeparators(outcome.recoveryBackup)});
    if (!outcome.backupNote.isEmpty())
        result.append({QStringLiteral("backup_note"), outcome.backupNote});
    result.append({QStringLiteral("written"), QDir::toNativeSeparators(image)});
    printResult(context, result);
}

} // namespace

// Settles everything that can be checked without the unit: model, image and the means to confirm.
// The action returned runs only once all of these have passed.
Action parseRecover(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("firmware recover"), arguments, {QStringLiteral("--model")},
                         {QStringLiteral("--yes")});
    args.expectPositional(1, 1, QStringLiteral("firmware file"));
    // A missing --model and an empty one are treated alike, both refused below.
    const QString model = args.value(QStringLiteral("--model")).value_or(QString());
    if (model.isEmpty())
        badInput(QStringLiteral("firmware recover: --model is needed, as the unit cannot say "
                                "which it is (DA10)"));
    // The comparison is exact, so "da10" is refused as well.
    if (model != QLatin1String(RequiredModel))
        badInput(QStringLiteral("firmware recover: firmware is written to a %1 only, not to a %2")
                     .arg(QLatin1String(RequiredModel), model));
    // Made absolute once, so that the check, the question, the write and the result all name the
    // same file.
    const QString image = QFileInfo(args.positional()[0]).absoluteFilePath();
    QString why;
    if (!checkFirmwareFile(image, nullptr, &why))
        badInput(QStringLiteral("firmware recover: ") + clause(why));
    const bool ask = !args.flag(QStringLiteral("--yes"));
    // An answer is accepted from a terminal only: a "yes" piped in is refused here, and a script
    // has to give --yes.
    if (ask && !isTerminal(stdin))
        badInput(QStringLiteral("firmware recover asks before it writes, and standard input is "
                                "not a terminal: give --yes to write without asking"));
    return {true,
            [image, model, ask](Context &context) { runRecover(context, image, model, ask); }};
}

} // namespace vesk::cli
