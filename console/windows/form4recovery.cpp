// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware update window's way back for a unit whose firmware no longer starts: its port
// answers the bootloader, but nothing identifies itself. The window looks for the bootloader,
// asks for the model and the file, confirms, and has FirmwareUpdate::recover() write them.
#include "windows/form4.h"

#include "unit/firmwarewords.h"
#include "windows/recoverydialog.h"
#include "windows/twips.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>

namespace vesk {

namespace {

const QString RecoverText = QStringLiteral("Recover...");

} // namespace

// Left of Exit, in the strip the browser leaves free under the warning frame.
void Form4::buildRecovery()
{
    recoverButton = new QPushButton(RecoverText, this);
    recoverButton->setGeometry(twipsRect(4920, 2760, 1452, 372));
    recoverButton->setAutoDefault(false);
    recoverButton->setToolTip(
        QStringLiteral("Bring back a unit whose firmware no longer starts: it answers its "
                       "bootloader, but never identifies itself."));
    recoverButton->hide();
    connect(recoverButton, &QPushButton::clicked, this, &Form4::recoverClicked);
    // Below the progress panel, like the window's own controls.
    recoverButton->stackUnder(Frame2);
}

// Offered while the console has no identified unit on its port.
void Form4::offerRecovery()
{
    recoverButton->setVisible(!m_host.unitIdentified());
}

void Form4::recoverClicked()
{
    if (m_writing)
        return;
    // From the look at the bootloader on, a second start is refused and the window cannot be
    // left.
    const QScopedValueRollback busy(m_writing, true);
    m_update->setProgramFolder(m_services.programFolder());
    m_update->setBackupFolder(m_services.folders().backups);
    const QString port = QDir::toNativeSeparators(m_host.programmerPort());
    if (!bootloaderAnswers())
        return;
    RecoveryDialog dialog(port, selectedFirmware(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString question =
        QStringLiteral("Nothing identifies itself on %1; its bootloader gets %2 as the firmware "
                       "of a %3.\n\nWrite new firmware binary file to Your device. Are You sure ?")
            .arg(port, QDir::toNativeSeparators(dialog.image()), dialog.model());
    if (!m_services.askYesNo(this, QStringLiteral("Write"), question))
        return;
    const FirmwareOutcome outcome = m_update->recover(dialog.image(), dialog.model());
    tellRecovery(outcome);
    setControlsEnabled(true);
    hide();
}

// Looks at the port with the programmer while the window waits; true when the bootloader
// answered and no unit identified itself afterwards. Otherwise the user is told why not.
bool Form4::bootloaderAnswers()
{
    // The whole window waits; each control comes back as it was.
    setEnabled(false);
    recoverButton->setText(QStringLiteral("Looking..."));
    const BootloaderProbe probe = m_update->probeBootloader();
    recoverButton->setText(RecoverText);
    setEnabled(true);
    const QString port = QDir::toNativeSeparators(m_host.programmerPort());
    if (probe.identified) {
        recoverButton->hide();
        m_services.showMessage(this, QString(),
                               QStringLiteral("The unit on %1 identified itself: \"Write to "
                                              "device\" updates it and keeps its memories.")
                                   .arg(port));
        return false;
    }
    if (!probe.answered) {
        m_services.showMessage(
            this, QString(),
            QStringLiteral("Nothing answers a bootloader on %1: %2. Nothing was written. Check "
                           "that the unit is plugged in and powered, then try again.")
                .arg(port, probe.why));
        return false;
    }
    return true;
}

// What the recovery kept and whether the unit is back, after the message of the outcome.
void Form4::tellRecovery(const FirmwareOutcome &outcome)
{
    QStringList notes;
    if (!outcome.recoveryBackup.isEmpty())
        notes << QStringLiteral("The flash read back before the write is kept in %1.")
                     .arg(QDir::toNativeSeparators(outcome.recoveryBackup));
    if (!outcome.backupNote.isEmpty())
        notes << outcome.backupNote;
    if (outcome.succeeded() && !outcome.reopenError.isEmpty())
        notes << sentence(firmwareFailureText(
            outcome, {m_shared.deviceModel, comPortName(),
                      QStringLiteral("the firmware is written and verified"), QString()}));
    else if (!outcome.reopenError.isEmpty())
        notes << sentence(notBackText(outcome, comPortName()));
    if (!notes.isEmpty())
        m_services.showMessage(this, QString(), notes.join(QLatin1Char(' ')));
}

} // namespace vesk
