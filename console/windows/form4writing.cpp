// The firmware writing procedure of the firmware update window.
#include "windows/form4.h"

#include "firmware/firmwareimage.h"
#include "firmware/firmwarerules.h"
#include "firmware/programmeroutcome.h"
#include "firmware/uploadstages.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTreeView>

namespace vesk {

namespace {

// How often the stage text is brought up to date while a programmer run goes on.
constexpr int PollMs = 100;

const QString ErrorWithUpload = QStringLiteral("Error with upload !");

QString errorMessage(const QString &why)
{
    return ErrorWithUpload + QLatin1Char('\n') + why;
}

} // namespace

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
    if (m_shared.deviceModel != QLatin1String(RequiredModel)) {
        m_services.showMessage(this, QStringLiteral("Error"),
                               QStringLiteral("This binary file is build for another version of "
                                              "QZ !"));
        hide();
        return;
    }
    QString why;
    const std::optional<Upload> upload = prepareUpload(&why);
    if (!upload) {
        // Nothing has been touched: the port, the main window's timer and every file are as
        // they were.
        m_services.showMessage(this, QString(), errorMessage(why));
        hide();
        return;
    }

    setControlsEnabled(false);
    Frame2->show();
    const QString failure = writeFirmware(*upload);
    if (failure.isEmpty())
        m_services.showMessage(this, QString(),
                               QStringLiteral("New firmware successfully uploaded..."));
    else
        m_services.showMessage(this, QString(), errorMessage(failure));
    restoreHost();
    setControlsEnabled(true);
    hide();
}

// Everything an update needs, checked while nothing has been changed yet.
std::optional<Form4::Upload> Form4::prepareUpload(QString *why) const
{
    Upload upload;
    const QString programFolder = m_services.programFolder();
    upload.programmer = m_runner.findProgrammer(programFolder);
    if (upload.programmer.isEmpty()) {
        *why = QStringLiteral("The programmer avrdude was found neither beside the program nor "
                              "on the search path.");
        return std::nullopt;
    }
    upload.port = m_host.programmerPort();
    if (upload.port.isEmpty()) {
        *why = QStringLiteral("No serial port is in use for the device.");
        return std::nullopt;
    }
    const QListWidgetItem *item = File1->currentItem();
    if (!item) {
        *why = QStringLiteral("No firmware file is selected.");
        return std::nullopt;
    }
    upload.firmwarePath = joinPath(m_folder, item->text());
    if (!checkFirmwareFile(upload.firmwarePath, &upload.imageBytes, why))
        return std::nullopt;
    upload.backupPath =
        joinPath(programFolder, backupName(m_shared.deviceModel, m_shared.firmwareVersion));
    upload.oldBackupPath = joinPath(programFolder, QLatin1String(OldBackupName));
    return upload;
}

// From giving up the port to the end of the write run. Empty when the new firmware is in the
// device and verified; otherwise why not. No write starts without a fresh backup.
QString Form4::writeFirmware(const Upload &upload)
{
    m_host.stopTimer1();
    m_host.closePort();
    showStage(QStringLiteral("Resetting connection..."));
    Timer1->Delay(2000);

    QString failure = rotateBackups(upload);
    if (!failure.isEmpty())
        return failure;

    failure = runProgrammer(upload, readBackArguments(upload.port, upload.backupPath),
                            readBackEstimateMs(), readBackStageText);
    if (!failure.isEmpty())
        return QStringLiteral("Reading back the present firmware failed: ") + failure + '.';
    if (QFileInfo(upload.backupPath).size() <= 0)
        return QStringLiteral("Reading back the present firmware failed: no backup was "
                              "written to %1.")
            .arg(upload.backupPath);

    failure =
        runProgrammer(upload, writeArguments(upload.port, m_shared.uploadBaud, upload.firmwarePath),
                      writeEstimateMs(upload.imageBytes, m_shared.uploadBaud), uploadStageText);
    if (!failure.isEmpty())
        return QStringLiteral("Writing the new firmware failed: ") + failure + '.';
    showStage(uploadDoneText());
    return {};
}

// One generation of backups: "oldback.bkp" goes, the backup of the present name becomes it.
// A backup that cannot be set aside stops the update before the device is touched.
QString Form4::rotateBackups(const Upload &upload)
{
    if (fileExists(upload.oldBackupPath) && !QFile::remove(upload.oldBackupPath))
        return QStringLiteral("The earlier backup %1 could not be deleted.")
            .arg(upload.oldBackupPath);
    if (fileExists(upload.backupPath) && !QFile::rename(upload.backupPath, upload.oldBackupPath))
        return QStringLiteral("The earlier backup %1 could not be renamed to %2.")
            .arg(upload.backupPath, upload.oldBackupPath);
    return {};
}

// Runs the programmer to its end, or stops it at its bound, showing the stage texts as the
// run goes on. Empty when it succeeded; otherwise why not.
QString Form4::runProgrammer(const Upload &upload, const QStringList &arguments, int estimateMs,
                             StageText stageText)
{
    const int limitMs = m_runLimitMs > 0 ? m_runLimitMs : runLimitMs(estimateMs);
    showStage(stageText(0, estimateMs));
    if (!m_runner.start(upload.programmer, arguments))
        return programmerFailure(m_runner.run(), limitMs);
    QElapsedTimer clock;
    clock.start();
    while (m_runner.isRunning()) {
        if (clock.elapsed() >= limitMs) {
            m_runner.stop();
            break;
        }
        showStage(stageText(clock.elapsed(), estimateMs));
        Timer1->Delay(PollMs);
    }
    return programmerFailure(m_runner.run(), limitMs);
}

// The console gets its port and its timer back, whatever happened before.
void Form4::restoreHost()
{
    QString why;
    const bool reopened = m_host.reopenPort(&why);
    m_host.startTimer1();
    if (!reopened)
        m_services.showMessage(this, QString(),
                               QStringLiteral("The serial port could not be opened again: ") + why);
}

void Form4::showStage(const QString &text)
{
    if (Label6->text() == text)
        return;
    Label6->setText(text);
    Label6->repaint();
}

// While a run is under way nothing in the window can start a second one or leave it.
void Form4::setControlsEnabled(bool enabled)
{
    const QList<QWidget *> controls{Drive1, Dir1, File1, Command2, Command1};
    for (QWidget *control : controls)
        control->setEnabled(enabled);
}

} // namespace vesk
