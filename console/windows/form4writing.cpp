// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware update window's side of the writing procedure: the question, the progress panel
// and the messages. The procedure itself is FirmwareUpdate's.
#include "windows/form4.h"

#include "firmware/firmwarerules.h"
#include "unit/firmwarewords.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTreeView>

namespace vesk {

void Form4::Command1_Click()
{
    if (m_writing)
        return;
    // From the question on, a second start is refused and the window cannot be left.
    const QScopedValueRollback busy(m_writing, true);
    if (!m_services.askYesNo(this, QStringLiteral("Write"),
                             QStringLiteral("Write new firmware binary file to Your device. Are "
                                            "You sure ?")))
        return;
    m_update->setProgramFolder(m_services.programFolder());
    m_update->setBackupFolder(m_services.folders().backups);
    const FirmwareOutcome outcome = m_update->write(selectedFirmware());
    if (const QString notBack = notBackText(outcome, comPortName()); !notBack.isEmpty())
        m_services.showMessage(this, QString(), sentence(notBack));
    if (!outcome.memoryError.isEmpty())
        m_services.showMessage(this, QString(), outcome.memoryError);
    if (!outcome.memoryNote.isEmpty())
        m_services.showMessage(this, QString(), outcome.memoryNote);
    setControlsEnabled(true);
    hide();
}

// The selected file in the file list's folder; empty when none is selected.
QString Form4::selectedFirmware() const
{
    const QListWidgetItem *item = File1->currentItem();
    return item ? joinPath(m_folder, item->text()) : QString();
}

// The checks have passed: the progress panel covers the window, and nothing in it can start a
// second run or leave it.
void Form4::applyStart()
{
    setControlsEnabled(false);
    Frame2->show();
}

void Form4::applyStage(const QString &text)
{
    Label6->setText(text);
    Label6->repaint();
}

// Told while the unit is still apart from the console; the port comes back once it is read.
void Form4::applyOutcome(const FirmwareOutcome &outcome)
{
    switch (outcome.status) {
    case FirmwareOutcome::Status::Succeeded:
        m_services.showMessage(this, QString(),
                               QStringLiteral("New firmware successfully uploaded..."));
        break;
    case FirmwareOutcome::Status::AnotherModel:
        m_services.showMessage(this, QStringLiteral("Error"),
                               QStringLiteral("This binary file is build for another version of "
                                              "QZ !"));
        break;
    case FirmwareOutcome::Status::Refused:
    case FirmwareOutcome::Status::Failed:
        m_services.showMessage(this, QString(),
                               QStringLiteral("Error with upload !") + QLatin1Char('\n') +
                                   outcome.why);
        break;
    }
}

// While a run is under way nothing in the window can start a second one or leave it.
void Form4::setControlsEnabled(bool enabled)
{
    const QList<QWidget *> controls{Drive1, Dir1, File1, Command2, Command1, recoverButton};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

} // namespace vesk
