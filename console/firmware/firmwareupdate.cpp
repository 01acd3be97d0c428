// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/firmwareupdate.h"

#include "firmware/firmwareimage.h"
#include "firmware/firmwarerules.h"
#include "firmware/keptfiles.h"
#include "firmware/portpresence.h"
#include "firmware/programmeroutcome.h"
#include "firmware/uploadstages.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QTemporaryFile>

namespace vesk {

namespace {

// How often the stage text is brought up to date while a programmer run goes on.
constexpr int PollMs = 100;

// The pause after the port is given up, before the programmer opens it.
constexpr int ResetPauseMs = 2000;

// The same file, for two paths of which either may not exist (yet).
bool sameFile(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// The memory snapshot's extension, beside the flash backup of the same base name.
constexpr QLatin1StringView SnapshotSuffix(".mem");

// Why a call ended when the programmer's port went away under it.
QString portLostText(const QString &port, FirmwareStep step, const QString &backup,
                     const QString &model)
{
    const QString gone =
        QStringLiteral("The port %1 went away while the programmer was %2 (was "
                       "the unit unplugged?); the programmer was stopped at "
                       "once. ")
            .arg(port, step == FirmwareStep::ReadBack ? QStringLiteral("reading the flash back")
                                                      : QStringLiteral("writing the new firmware"));
    if (step == FirmwareStep::ReadBack)
        return gone + QStringLiteral("Nothing was written: the unit keeps its firmware, and every "
                                     "earlier backup is kept.");
    return gone +
           QStringLiteral("The unit may be left with a half-written firmware that never "
                          "identifies itself: plug it in again and bring it back with "
                          "\"vesk-cli firmware recover FILE --model %1\" (or the recovery "
                          "of the firmware update window or of the web page).")
               .arg(model) +
           (backup.isEmpty() ? QString()
                             : QStringLiteral(" The backup read before the write is kept in %1.")
                                   .arg(QDir::toNativeSeparators(backup)));
}

} // namespace

QList<int> differingMemories(const MemorySnapshot &saved, const MemorySnapshot &now)
{
    QList<int> differing;
    for (std::size_t index = 0; index < saved.memories.size(); ++index) {
        if (saved.memories[index] != now.memories[index])
            differing.append(int(index) + 1);
    }
    return differing;
}

QString restoreQuestion(const QList<int> &differing)
{
    QStringList numbers;
    for (const int memory : differing)
        numbers.append(QString::number(memory));
    const QString which = differing.size() == 1
                              ? QStringLiteral("Memory %1 differs").arg(numbers.first())
                              : QStringLiteral("Memories %1 differ").arg(numbers.join(u", "));
    return which + QStringLiteral(" from what the device held before the update. Write the "
                                  "saved memories back to the device ?");
}

FirmwareUpdate::FirmwareUpdate(const SharedState &shared, FirmwareHost &host, ToolRunner &runner,
                               WaitTimer &timer, QObject *parent)
    : QObject(parent), m_shared(shared), m_host(host), m_runner(runner), m_timer(timer),
      m_portPresent(portPresent)
{
}

QString FirmwareUpdate::backupPath() const
{
    return joinPath(backupFolder(), backupName(m_shared.deviceModel, m_shared.firmwareVersion));
}

QString FirmwareUpdate::memorySnapshotPath() const
{
    const QString backup = backupPath();
    return backup.left(backup.size() - QFileInfo(backup).suffix().size() - 1) + SnapshotSuffix;
}

QString FirmwareUpdate::oldBackupPath() const
{
    return joinPath(backupFolder(), QLatin1String(OldBackupName));
}

FirmwareOutcome FirmwareUpdate::write(const QString &imagePath)
{
    return run(imagePath, QString());
}

FirmwareOutcome FirmwareUpdate::backUp(const QString &path)
{
    return run(std::nullopt, path);
}

FirmwareOutcome FirmwareUpdate::recover(const QString &imagePath, const QString &model)
{
    if (m_running)
        return run(imagePath, QString()); // refused
    const QScopedValueRollback recovering(m_recoveryModel, model);
    return run(imagePath, recoveryBackupPath(model, QDateTime::currentDateTime()));
}

QString FirmwareUpdate::recoveryBackupPath(const QString &model, const QDateTime &when) const
{
    return joinPath(backupFolder(), QStringLiteral("82%1-recovery-%2.bkp")
                                        .arg(model.right(2), when.toString("yyyyMMdd-HHmmss")));
}

// The steps both calls share; imagePath is empty for a backup alone.
FirmwareOutcome FirmwareUpdate::run(std::optional<QString> imagePath, const QString &backupTarget)
{
    FirmwareOutcome outcome;
    if (m_running) {
        outcome.why = QStringLiteral("A firmware update is under way already.");
        return outcome;
    }
    const QScopedValueRollback running(m_running, true);
    m_stage.clear();
    m_portLost = false;
    const bool recovering = !m_recoveryModel.isEmpty();
    const QString model = recovering ? m_recoveryModel : m_shared.deviceModel;
    if (model != QLatin1String(RequiredModel)) {
        outcome.status = FirmwareOutcome::Status::AnotherModel;
        return conclude(outcome, false);
    }
    std::optional<Plan> plan = prepare(imagePath, backupTarget, &outcome.why);
    if (!plan)
        return conclude(outcome, false);
    std::optional<MemorySnapshot> saved;
    if (m_keeper && imagePath && !recovering) {
        saved.emplace();
        if (!saveMemories(&*saved, outcome)) {
            plan.reset(); // its files go before the outcome is shown
            return conclude(outcome, false);
        }
    }

    emit started();
    m_host.pauseTicks();
    m_host.closePort();
    showStage(QStringLiteral("Resetting connection..."));
    m_timer.Delay(ResetPauseMs);

    outcome.why = readBack(*plan);
    if (outcome.why.isEmpty())
        outcome.backup = plan->backupPath;
    if (!outcome.why.isEmpty() && recovering && !m_portLost) {
        // A unit that cannot be read back is still worth writing: it holds nothing to keep.
        outcome.backupNote = outcome.why + QStringLiteral(" The firmware is written without it.");
        outcome.why.clear();
    } else if (outcome.why.isEmpty() && recovering) {
        outcome.recoveryBackup = plan->backupPath;
    }
    if (m_portLost)
        outcome.why = portLostText(plan->port, FirmwareStep::ReadBack, plan->backupPath, model);
    if (outcome.why.isEmpty() && imagePath) {
        outcome.why = writeImage(*plan);
        if (m_portLost)
            outcome.why =
                portLostText(plan->port, FirmwareStep::Write,
                             outcome.backupNote.isEmpty() ? plan->backupPath : QString(), model);
    }
    outcome.portLost = m_portLost;
    outcome.status = outcome.why.isEmpty() ? FirmwareOutcome::Status::Succeeded
                                           : FirmwareOutcome::Status::Failed;
    plan.reset();
    outcome = conclude(outcome, true);
    if (saved && outcome.succeeded() && outcome.reopenError.isEmpty())
        checkMemories(*saved, outcome);
    return outcome;
}

// Reads the memories and parameters while the console still holds the port and saves them
// beside the backup, never over a file that holds other memories; the outcome names the file.
// False, with the outcome's why, when either fails: the update must not start then.
bool FirmwareUpdate::saveMemories(MemorySnapshot *saved, FirmwareOutcome &outcome)
{
    QString failure;
    if (!m_keeper->read(saved, &failure)) {
        outcome.why =
            QStringLiteral("The memories of the device could not be read before the update: ") +
            failure;
        return false;
    }
    const QByteArray content = writeMemoryFile(*saved);
    const QString path = snapshotPlace(memorySnapshotPath(), content, QDateTime::currentDateTime());
    if (!QFileInfo::exists(path)) {
        // The owner's alone, as the flash backups are.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            file.write(content) != content.size() || !file.commit()) {
            outcome.why = QStringLiteral("The memories of the device could not be saved to %1: %2")
                              .arg(path, file.errorString());
            return false;
        }
    }
    outcome.memorySnapshot = path;
    return true;
}

// After the update: the memories are read again once the unit has settled; saved ones that
// differ are written back only on the caller's yes.
void FirmwareUpdate::checkMemories(const MemorySnapshot &saved, FirmwareOutcome &outcome)
{
    const QString kept = QStringLiteral(" The memories from before the update are saved in %1.")
                             .arg(outcome.memorySnapshot);
    m_timer.Delay(ResetPauseMs);
    MemorySnapshot now;
    QString why;
    if (!m_keeper->read(&now, &why)) {
        outcome.memoryError =
            QStringLiteral("The memories could not be read again after the update: ") + why + kept;
        return;
    }
    const QList<int> differing = differingMemories(saved, now);
    if (differing.isEmpty())
        return;
    if (!m_askRestore || !m_askRestore(restoreQuestion(differing))) {
        outcome.memoryNote = QStringLiteral("The saved memories were not written back.") + kept;
        return;
    }
    if (!m_keeper->restore(saved, &why)) {
        outcome.memoryError =
            QStringLiteral("The saved memories could not be written back: ") + why + kept;
        return;
    }
    outcome.memoriesRestored = true;
}

// Everything a call needs, checked while nothing has been changed yet.
std::optional<FirmwareUpdate::Plan> FirmwareUpdate::prepare(const std::optional<QString> &imagePath,
                                                            const QString &backupTarget,
                                                            QString *why) const
{
    Plan plan;
    if (!findTools(plan, why))
        return std::nullopt;
    plan.rotate = backupTarget.isEmpty();
    plan.backupPath = plan.rotate ? backupPath() : backupTarget;
    if (imagePath && !prepareImage(plan, *imagePath, why))
        return std::nullopt;
    // Made last, so that a refused call leaves no file behind.
    plan.readBackFile = std::make_shared<PendingBackup>();
    if (!plan.readBackFile->create(plan.backupPath, why))
        return std::nullopt;
    return plan;
}

// The programmer and its port, or why there are none.
bool FirmwareUpdate::findTools(Plan &plan, QString *why) const
{
    plan.programmer = m_runner.findProgrammer(m_programFolder);
    if (plan.programmer.isEmpty()) {
        *why = QStringLiteral("The programmer avrdude was found neither beside the program nor "
                              "on the search path.");
        return false;
    }
    plan.port = m_host.programmerPort();
    if (plan.port.isEmpty()) {
        *why = QStringLiteral("No serial port is in use for the device.");
        return false;
    }
    return true;
}

// The image a write reads: checked, and copied aside when the read-back replaces it.
bool FirmwareUpdate::prepareImage(Plan &plan, const QString &imagePath, QString *why) const
{
    if (imagePath.isEmpty()) {
        *why = QStringLiteral("No firmware file is selected.");
        return false;
    }
    if (!checkFirmwareFile(imagePath, &plan.imageBytes, why))
        return false;
    plan.imagePath = imagePath;
    if (sameFile(imagePath, plan.backupPath) || sameFile(imagePath, oldBackupPath()))
        return takeImageCopy(plan, imagePath, why);
    return true;
}

// An image that is one of the backups the read-back replaces is written from a copy taken now.
bool FirmwareUpdate::takeImageCopy(Plan &plan, const QString &imagePath, QString *why) const
{
    QFile image(imagePath);
    auto copy = std::make_shared<QTemporaryFile>(
        QDir::temp().filePath(QStringLiteral("vesk-image-XXXXXX.hex")));
    if (!image.open(QIODevice::ReadOnly) || !copy->open() ||
        copy->write(image.readAll()) != image.size() || !copy->flush()) {
        *why = QStringLiteral("The firmware file %1 could not be copied aside before the backup "
                              "replaces it.")
                   .arg(imagePath);
        return false;
    }
    plan.imagePath = copy->fileName();
    plan.imageCopy = copy;
    return true;
}

// The backup of the present flash, read into a file of its own and put in the backup's place
// only once it is there and not empty. Empty when it is in place; otherwise why not. No write
// starts without it, and a failure leaves the earlier backups as they were.
QString FirmwareUpdate::readBack(const Plan &plan)
{
    PendingBackup &file = *plan.readBackFile;
    const QString failure =
        runProgrammer(plan, FirmwareStep::ReadBack, readBackArguments(plan.port, file.path()),
                      readBackEstimateMs(), readBackStageText);
    if (!failure.isEmpty())
        return QStringLiteral("Reading back the present firmware failed: ") + failure + '.';
    if (!file.filled())
        return QStringLiteral("Reading back the present firmware failed: no backup was "
                              "written to %1.")
            .arg(plan.backupPath);
    QString why;
    if (!file.place(plan.backupPath, plan.rotate ? oldBackupPath() : QString(), &why))
        return why;
    return {};
}

QString FirmwareUpdate::writeImage(const Plan &plan)
{
    const QString failure = runProgrammer(
        plan, FirmwareStep::Write, writeArguments(plan.port, m_shared.uploadBaud, plan.imagePath),
        writeEstimateMs(plan.imageBytes, m_shared.uploadBaud), uploadStageText);
    if (!failure.isEmpty())
        return QStringLiteral("Writing the new firmware failed: ") + failure + '.';
    showStage(uploadDoneText());
    return {};
}

// Runs the programmer to its end, or stops it at its bound, reporting the stage texts and the
// progress as the run goes on. Empty when it succeeded; otherwise why not.
QString FirmwareUpdate::runProgrammer(const Plan &plan, FirmwareStep step,
                                      const QStringList &arguments, int estimateMs,
                                      StageText stageText)
{
    const int limitMs = m_runLimitMs > 0 ? m_runLimitMs : runLimitMs(estimateMs);
    showStage(stageText(0, estimateMs));
    emit progressed(step, 0);
    if (!m_runner.start(plan.programmer, arguments))
        return programmerFailure(m_runner.run(), limitMs);
    int percent = 0;
    bool complained = false;
    const QString failure = awaitRun(plan.port, limitMs, [&](qint64 elapsedMs) {
        // The progress of a run is estimated from its time here. The programmer's own
        // progress, read from its error output as it arrives, belongs in this place too, in
        // place of the estimate where it has one.
        complained = complained || programmerComplains(m_runner.run().output);
        const RunProgress now = runProgress(elapsedMs, complained, estimateMs);
        showStage(stageText(now.shownMs, estimateMs));
        if (now.percent != percent)
            emit progressed(step, percent = now.percent);
    });
    if (failure.isEmpty())
        emit progressed(step, 100);
    return failure;
}

// Waits for the run the runner has started to end, handling events in pauses of the timer and
// calling tick at each; the run is stopped at limitMs. A port that is not there at the start (a
// name the system resolves on opening) is not watched; one that was there and goes away ends
// the run at once, as the programmer would otherwise spin on it up to its bound. Empty when the
// run succeeded; otherwise why not.
QString FirmwareUpdate::awaitRun(const QString &port, int limitMs,
                                 const std::function<void(qint64 elapsedMs)> &tick)
{
    QElapsedTimer clock;
    clock.start();
    const bool watched = m_portPresent(port);
    while (m_runner.isRunning()) {
        if (watched && !m_portPresent(port)) {
            m_portLost = true;
            m_runner.stop();
            return QStringLiteral("the port %1 went away").arg(port);
        }
        if (clock.elapsed() >= limitMs) {
            m_runner.stop();
            break;
        }
        if (tick)
            tick(clock.elapsed());
        m_timer.Delay(PollMs);
    }
    return programmerFailure(m_runner.run(), limitMs);
}

BootloaderProbe FirmwareUpdate::probeBootloader()
{
    BootloaderProbe probe;
    if (m_running) {
        probe.why = QStringLiteral("A firmware update is under way already.");
        return probe;
    }
    const QScopedValueRollback running(m_running, true);
    m_portLost = false;
    Plan plan;
    if (!findTools(plan, &probe.why))
        return probe;
    m_host.pauseTicks();
    m_host.closePort();
    const int limitMs = m_runLimitMs > 0 ? m_runLimitMs : ProbeLimitMs;
    if (!m_runner.start(plan.programmer, probeArguments(plan.port)))
        probe.why = programmerFailure(m_runner.run(), limitMs);
    else
        probe.why = awaitRun(plan.port, limitMs, {});
    probe.answered = probe.why.isEmpty();
    QString notBack; // a unit that does not identify itself is what was looked for
    probe.identified = m_host.reopenPort(&notBack);
    m_host.resumeTicks();
    return probe;
}

// The outcome is told first; then the host gets its port and timer back, whatever happened.
FirmwareOutcome FirmwareUpdate::conclude(FirmwareOutcome outcome, bool portGivenUp)
{
    emit concluded(outcome);
    if (!portGivenUp)
        return outcome;
    QString why;
    if (!m_host.reopenPort(&why))
        outcome.reopenError = why.isEmpty() ? QStringLiteral("unknown reason") : why;
    m_host.resumeTicks();
    return outcome;
}

void FirmwareUpdate::showStage(const QString &text)
{
    if (m_stage == text)
        return;
    m_stage = text;
    emit stageChanged(text);
}

} // namespace vesk
