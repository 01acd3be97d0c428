// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwareupdate.h"
#include "firmware/toolrunner.h"
#include "state/delay.h"
#include "state/sharedstate.h"
#include "unit/unitactions.h"
#include "unit/unitconnection.h"

#include <QString>

#include <functional>

namespace vesk {

// The firmware procedure over a unit connection, run inside one of its actions: the port is
// handed to the programmer and taken back by the connection; the memories are saved before and
// written back after the write whenever they differ (unless a restore question is set and
// answered no), as "vesk-cli firmware write" does.
// Connect to update()'s signals for the stages and the progress.
class UnitFirmware {
public:
    // Where the backups go and where the programmer is looked for first.
    UnitFirmware(UnitConnection &unit, const QString &programFolder, const QString &backupFolder,
                 qint32 uploadBaud);

    FirmwareUpdate &update() { return m_update; }
    const FirmwareUpdate &update() const { return m_update; }

    struct Result {
        FirmwareOutcome outcome;
        QString firmwareBefore;
        QString firmwareAfter;
        // The files this write really wrote or kept; each empty when it did not.
        QString backup;
        QString oldBackup;
        QString memories;         // the saved memory file
        QString memoriesRestored; // "yes", "unchanged" or "no"
    };

    // Asked, with the question naming the memories that differ after the update, whether the
    // saved ones are written back; without it they always are.
    void setRestoreQuestion(std::function<bool(const QString &question)> ask)
    {
        m_askRestore = std::move(ask);
    }

    // The whole update with imagePath.
    Result write(const QString &imagePath);

    // Reads the flash back into path, or without one into the backup (FirmwareUpdate::backUp).
    FirmwareOutcome backUp(const QString &path) { return m_update.backUp(path); }

    // Brings back a unit of model whose application no longer starts (FirmwareUpdate::recover):
    // the memories are neither saved nor written back.
    FirmwareOutcome recover(const QString &imagePath, const QString &model)
    {
        return m_update.recover(imagePath, model);
    }

private:
    std::function<bool(const QString &)> m_askRestore;
    UnitConnection &m_unit;
    SharedState m_shared;
    ProcessToolRunner m_runner;
    WaitTimer m_timer;
    UnitMemoryKeeper m_keeper;
    FirmwareUpdate m_update;
};

} // namespace vesk
