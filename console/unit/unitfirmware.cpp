// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/unitfirmware.h"

#include "firmware/firmwareimage.h"
#include "unit/firmwarewords.h"

namespace vesk {

// Runs a firmware update over a connection and collects the versions, backup paths and fate of the
// memories. m_shared is a copy made at construction, so the unit should have identified itself by
// then; write() reads the later version from the connection instead.
UnitFirmware::UnitFirmware(UnitConnection &unit, const QString &programFolder,
                           const QString &backupFolder, qint32 uploadBaud)
    : m_unit(unit), m_shared(unit.unit()), m_keeper(unit),
      m_update(m_shared, unit, m_runner, m_timer)
{
    m_shared.uploadBaud = uploadBaud;
    m_update.setProgramFolder(programFolder);
    m_update.setBackupFolder(backupFolder);
    m_update.setMemoryKeeper(&m_keeper);
}

UnitFirmware::Result UnitFirmware::write(const QString &imagePath)
{
    Result result;
    bool differed = false;
    m_update.setRestoreQuestion([this, &differed](const QString &question) {
        differed = true;
        return !m_askRestore || m_askRestore(question);
    });
    result.firmwareBefore = m_shared.firmwareVersion;
    result.outcome = m_update.write(imagePath);
    result.backup = result.outcome.backup;
    result.memories = result.outcome.memorySnapshot;
    if (!result.backup.isEmpty() && fileExists(m_update.oldBackupPath()))
        result.oldBackup = m_update.oldBackupPath();
    if (m_unit.state() == UnitConnection::State::Connected) {
        result.firmwareAfter = m_unit.unit().firmwareVersion;
        try {
            m_unit.readParameters();
        } catch (const UnitFailure &) {
            // The outcome tells what matters; the parameters come with the next reconnect.
        }
    }
    result.memoriesRestored = memoriesRestoredText(result.outcome, differed);
    return result;
}

} // namespace vesk
