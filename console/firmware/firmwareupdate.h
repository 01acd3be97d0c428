// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwarehost.h"
#include "firmware/toolrunner.h"
#include "protocol/memoryfile.h"
#include "state/delay.h"
#include "state/sharedstate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

class QDateTime;
class QTemporaryFile;

namespace vesk {

class PendingBackup;

// How one call of the firmware procedure ended.
struct FirmwareOutcome {
    enum class Status {
        Succeeded,    // write(): backed up, written and verified; backUp(): the backup is written
        AnotherModel, // the unit is not a DA10: nothing was touched
        Refused,      // a check failed before anything was touched; why says which
        Failed,       // a step failed after the port was given up; why says which
    };
    Status status = Status::Refused;
    // Why, in plain words for the user (a sentence starting with a capital); empty on success
    // and for AnotherModel.
    QString why;
    // Why the console's port could not be opened again at the end; empty when it was (or when it
    // was never given up).
    QString reopenError;
    // What went wrong with the unit's memories after a successful write (reading them again, or
    // writing the saved ones back); empty when nothing did.
    QString memoryError;
    // True when the saved memories were written back after the update.
    bool memoriesRestored = false;
    // The device's port went away while the programmer ran: the run was stopped at once.
    bool portLost = false;
    // recover(): why the flash could not be read back first (the write went on without a
    // backup); empty when the backup was kept.
    QString backupNote;
    // The backup the read-back wrote, once it was put in place; empty when none was.
    QString backup;
    // recover(): the file the flash was read back into; empty when none was kept.
    QString recoveryBackup;
    // The file that holds the unit's memories from before the update, once write() with a
    // memory keeper has saved them; empty otherwise.
    QString memorySnapshot;
    // Where the memories from before the update are kept, for the user, when the unit's differ
    // after the update and the answer was not to write them back; empty otherwise.
    QString memoryNote;

    bool succeeded() const { return status == Status::Succeeded; }
};

// Reads and writes the unit's memories and parameters through the console's own port, for the
// procedure to keep them across an update. UnitMemoryKeeper is the one that vesk-cli, vesk-web
// and the window (over its command link) use; tests use fakes.
class MemoryKeeper {
public:
    virtual ~MemoryKeeper() = default;

    // The four memories and the parameters as the unit reports them now. False, with a plain
    // reason, when the unit did not report them all.
    virtual bool read(MemorySnapshot *out, QString *why) = 0;

    // Writes the four memories and the tone back with the commands the window's Save uses, and
    // reads the memories back. False, with a plain reason, when a command could not be written
    // or the unit did not store what it was sent.
    virtual bool restore(const MemorySnapshot &snapshot, QString *why) = 0;
};

// The memories (1 to 4) whose text or repeat interval differ between two snapshots.
QList<int> differingMemories(const MemorySnapshot &saved, const MemorySnapshot &now);

// The question asked before saved memories are written back, naming those that differ.
QString restoreQuestion(const QList<int> &differing);

// What a look at the bootloader of a unit that does not identify itself found.
struct BootloaderProbe {
    bool answered = false;   // the bootloader answered: the chip's signature was read
    bool identified = false; // the unit identified itself once the port was taken back
    QString why;             // why the bootloader did not answer, or the look could not be made
};

// The two programmer runs of the procedure.
enum class FirmwareStep { ReadBack, Write };

// The firmware writing procedure, free of widgets, driven by the firmware update window and by
// the command-line program alike.
//
// write(image) is the whole safe update: the unit must be a DA10; the programmer, the port and
// the image are checked, and the file the read-back writes is made beside the backup, before
// anything is touched; then the host's ticks are paused and its port closed, a pause of 2000 ms
// lets the unit settle, and the flash is read back into that file. Only when that run succeeded
// and left a non-empty file are the backups rotated (the present "oldback.bkp" goes, an earlier
// backup of the present name becomes it, the file read back takes the present name, all undone
// when a step fails), and only then is the image written (the programmer verifies it). A
// read-back that fails leaves every earlier file as it was. Each run is awaited, and stopped at
// a generous bound. Whatever happened after the port was given up, the port is opened again and
// the ticks resumed before the call returns.
//
// With a memory keeper set, write() first reads the unit's memories and parameters and saves them
// beside the backup (memorySnapshotPath(), or a time-stamped name beside it when that file holds
// other memories: an earlier snapshot is never overwritten; the outcome names the file), in the
// memory file's format, all before the port is given up; a failure there refuses the update
// before anything is touched. After a successful write and reopen, and a pause of 2000 ms for
// the unit to start, it reads the memories again (a failure is told in the outcome's
// memoryError); when any differs from the saved set, the restore question is asked, and only its
// yes writes the saved memories back (a no is told in the outcome's memoryNote). Without a
// keeper the memories are neither read nor written.
//
// backUp(path) is the same up to and including the read-back, without the write.
//
// The question before an update ("Write new firmware binary file to Your device. Are You
// sure ?") is the caller's: it asks before it calls write(). The procedure shows nothing itself;
// it reports through its signals and its outcome, and the caller applies them.
//
// The calls block, handling events in their pauses (the timed wait of the timer given), so
// signals arrive while a call runs. A call made while another runs is refused.
class FirmwareUpdate : public QObject {
    Q_OBJECT
public:
    // Every reference must outlive the procedure. shared gives the unit's model, firmware version
    // and upload baud rate, read at each call; host lends its port and timer; runner starts the
    // programmer; timer serves the procedure's pauses (the window passes its own wait timer).
    FirmwareUpdate(const SharedState &shared, FirmwareHost &host, ToolRunner &runner,
                   WaitTimer &timer, QObject *parent = nullptr);

    // The folder of the program: the programmer is looked for there first. Read at each call.
    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    QString programFolder() const { return m_programFolder; }

    // The folder the backups are kept in; the program folder while none is set. Read at each
    // call.
    void setBackupFolder(const QString &folder) { m_backupFolder = folder; }
    QString backupFolder() const
    {
        return m_backupFolder.isEmpty() ? m_programFolder : m_backupFolder;
    }

    // The backup of the present flash in the backup folder, named from the unit's model and
    // firmware version ("82100123.bkp" for a DA10 with firmware 1.23), and the one generation
    // before it ("oldback.bkp").
    QString backupPath() const;
    QString oldBackupPath() const;

    // The reader and writer of the unit's memories (none: they are left alone). Must outlive the
    // procedure.
    void setMemoryKeeper(MemoryKeeper *keeper) { m_keeper = keeper; }

    // Asked, with a plain question naming the memories that differ, whether the saved memories
    // are to be written back after the update. None set: they are never written back.
    void setRestoreQuestion(std::function<bool(const QString &question)> ask)
    {
        m_askRestore = std::move(ask);
    }

    // The memory snapshot's name beside the backup: its base name with ".mem" ("82100123.mem").
    // It is used unless it holds other memories; the outcome names the file used.
    QString memorySnapshotPath() const;

    // Upper bound for one programmer run; 0 (the default) bounds each run by its estimate.
    void setRunLimit(int ms) { m_runLimitMs = ms; }

    // Whether the programmer's port is still there (portPresent() unless set), asked while a run
    // goes on. A run whose port was there at its start and then goes away is stopped at once.
    void setPortPresence(std::function<bool(const QString &port)> present)
    {
        m_portPresent = std::move(present);
    }

    // True while write(), backUp(), recover() or probeBootloader() runs.
    bool isRunning() const { return m_running; }

    // The whole update with imagePath: any readable Intel HEX image that fits the 32 KB flash,
    // whatever its name (a flash backup too, even the very backup this update replaces: it is
    // then written from a copy taken before the backups are rotated). An empty path is refused
    // as "no file selected". The caller applies its own file-name rule before calling.
    FirmwareOutcome write(const QString &imagePath);

    // Reads the flash back into path. With an empty path, into backupPath(), rotating the backups
    // as write() does; otherwise into path, replacing a file there only once the read-back has
    // succeeded (a failed one leaves it as it was).
    FirmwareOutcome backUp(const QString &path = {});

    // Brings back a unit of model whose application no longer starts (it answers its bootloader
    // but never identifies itself): the same steps as write() without asking the unit anything.
    // The model is the caller's word, as the unit cannot give it; only a DA10 is written. The
    // flash is first read back into recoveryBackupPath(), a new file that replaces none; a
    // bootloader that cannot read does not stop the write (the outcome's backupNote says so).
    // The memories are neither saved nor written back. Once the port is taken back, the host
    // waits for the unit's identification as after every write.
    FirmwareOutcome recover(const QString &imagePath, const QString &model);

    // Looks whether the port answers a bootloader, for a unit that does not identify itself:
    // the port is given up (the ticks paused), the programmer reads only the chip's signature
    // (probeArguments(): nothing is written or read back), stopped after ProbeLimitMs (or the
    // run limit set) or at once when the port goes away, and the port is taken back, the host
    // waiting for an identification as after every run. Nothing is emitted. Refused, with why,
    // while a call runs.
    BootloaderProbe probeBootloader();
    static constexpr int ProbeLimitMs = 15000;

    // Where recover() keeps what it reads back: "82<last two of model>-recovery-<time>.bkp" in
    // the backup folder, a name no other backup has.
    QString recoveryBackupPath(const QString &model, const QDateTime &when) const;

signals:
    // The checks have passed: the port is about to be given up. From here until the call
    // returns, the caller should let nothing start a second run or leave.
    void started();

    // The stage text changed: "Resetting connection...", the read-back texts, the upload
    // percentages, "Uploading..100%" once the write succeeded. Only changes are reported.
    void stageChanged(const QString &text);

    // How far a programmer run has come, 0 to 100. Today it is estimated from the time the run
    // has taken (runProgress(): held at 0 until the run is under way, never past 90 while it
    // runs); 100 comes only once the run has ended well. The programmer's own progress, parsed
    // from its error output while it runs, is to feed this same signal (see
    // FirmwareUpdate::runProgrammer).
    void progressed(vesk::FirmwareStep step, int percent);

    // The outcome is known; emitted once per call (but not for a call refused because another
    // runs), before the port and the ticks are given back, so a slot may show it modally while
    // the unit is still apart from the console (as the window does).
    void concluded(const vesk::FirmwareOutcome &outcome);

private:
    // What one call works with, all checked before anything is touched.
    struct Plan {
        QString programmer;
        QString port;
        QString imagePath; // what the write run reads: the image, or a copy of it
        qint64 imageBytes = 0;
        QString backupPath;
        bool rotate = true;
        std::shared_ptr<PendingBackup> readBackFile; // what the read-back run writes
        std::shared_ptr<QTemporaryFile> imageCopy;
    };
    using StageText = QString (*)(qint64 elapsedMs, int estimateMs);

    FirmwareOutcome run(std::optional<QString> imagePath, const QString &backupTarget);
    std::optional<Plan> prepare(const std::optional<QString> &imagePath,
                                const QString &backupTarget, QString *why) const;
    bool prepareImage(Plan &plan, const QString &imagePath, QString *why) const;
    bool takeImageCopy(Plan &plan, const QString &imagePath, QString *why) const;
    QString readBack(const Plan &plan);
    QString writeImage(const Plan &plan);
    QString runProgrammer(const Plan &plan, FirmwareStep step, const QStringList &arguments,
                          int estimateMs, StageText stageText);
    QString awaitRun(const QString &port, int limitMs,
                     const std::function<void(qint64 elapsedMs)> &tick);
    bool findTools(Plan &plan, QString *why) const;
    FirmwareOutcome conclude(FirmwareOutcome outcome, bool portGivenUp);
    bool saveMemories(MemorySnapshot *saved, FirmwareOutcome &outcome);
    void checkMemories(const MemorySnapshot &saved, FirmwareOutcome &outcome);
    void showStage(const QString &text);

    const SharedState &m_shared;
    FirmwareHost &m_host;
    ToolRunner &m_runner;
    WaitTimer &m_timer;
    QString m_programFolder;
    QString m_backupFolder;
    MemoryKeeper *m_keeper = nullptr;
    std::function<bool(const QString &)> m_askRestore;
    QString m_stage;
    std::function<bool(const QString &)> m_portPresent;
    QString m_recoveryModel; // the model recover() was given, while it runs
    bool m_portLost = false; // the present call's programmer lost its port
    int m_runLimitMs = 0;
    bool m_running = false;
};

} // namespace vesk

Q_DECLARE_METATYPE(vesk::FirmwareOutcome)
Q_DECLARE_METATYPE(vesk::FirmwareStep)
