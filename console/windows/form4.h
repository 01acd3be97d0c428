// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwarehost.h"
#include "firmware/firmwareupdate.h"
#include "firmware/toolrunner.h"
#include "state/delay.h"
#include "state/services.h"
#include "state/sharedstate.h"

#include <QDialog>
#include <QHash>

#include <memory>

class QComboBox;
class QFileSystemModel;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;

namespace vesk {

// The firmware update window: a browser for the firmware file, the device's present and the
// chosen file's version, and the progress panel of the writing procedure, which it asks about,
// starts and shows. Created once, then only hidden and shown again; the browser keeps its drive,
// folder and selection.
class Form4 : public QDialog {
    Q_OBJECT
public:
    Form4(SharedState &shared, Services &services, FirmwareHost &host, ToolRunner &runner,
          QWidget *parent = nullptr);

    // Moves the folder list, and with it the file list, to path (on the drive it lies on).
    void setFolder(const QString &path);
    // The file list's current folder.
    QString folder() const { return m_folder; }

    // Upper bound for one programmer run; 0 (the default) bounds each run by its estimate.
    void setRunLimit(int ms) { m_update->setRunLimit(ms); }

    // The reader and writer that keeps the unit's memories across an update; none: they are
    // left alone.
    void setMemoryKeeper(std::unique_ptr<MemoryKeeper> keeper)
    {
        m_keeper = std::move(keeper);
        m_update->setMemoryKeeper(m_keeper.get());
    }

    // Escape: hides the window, as "Exit" does, except while a run is under way.
    void reject() override;

    // True while the writing procedure, or the recovery with its look at the bootloader, runs.
    bool isWriting() const { return m_writing; }

    QComboBox *Drive1 = nullptr;
    QTreeView *Dir1 = nullptr;
    QListWidget *File1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;    // the device's firmware version
    QLabel *Label4 = nullptr;    // the selected file's version
    QGroupBox *Frame1 = nullptr; // warning frame
    QLabel *Label5 = nullptr;
    QPushButton *Command1 = nullptr; // Write to device
    QPushButton *Command2 = nullptr; // Exit
    QFrame *Frame2 = nullptr;        // progress panel
    QFrame *Shape1 = nullptr;
    QLabel *Label6 = nullptr; // stage text
    QLabel *Label7 = nullptr; // caution text
    WaitTimer *Timer1 = nullptr;
    // Beside Exit, shown while no unit is identified on the console's port: looks for the
    // unit's bootloader and, when it answers, writes a firmware through it.
    QPushButton *recoverButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildWindow();
    void fillDrives();
    void revealFolder();
    void queueReveal();
    void userExpanded();

    void Form_Activate();
    void Drive1_Change();
    void Dir1_Change(const QString &path);
    void File1_Click();
    void Command1_Click();
    void Command2_Click();

    QString selectedFirmware() const;
    // The console's port as the messages name it ("COM3").
    QString comPortName() const { return QStringLiteral("COM%1").arg(m_shared.comPort); }
    void applyStart();
    void applyStage(const QString &text);
    void applyOutcome(const FirmwareOutcome &outcome);
    void setControlsEnabled(bool enabled);

    // The recovery of a unit that only answers its bootloader (form4recovery.cpp).
    void buildRecovery();
    void offerRecovery();
    void recoverClicked();
    bool bootloaderAnswers();
    void tellRecovery(const FirmwareOutcome &outcome);

    SharedState &m_shared;
    Services &m_services;
    FirmwareHost &m_host;
    FirmwareUpdate *m_update = nullptr;
    std::unique_ptr<MemoryKeeper> m_keeper;
    QFileSystemModel *m_dirModel = nullptr;
    QString m_folder;
    QString m_revealFolder; // the folder set by setFolder(), kept in sight while it is read
    bool m_revealQueued = false;
    bool m_revealing = false;
    QHash<QString, QString> m_driveFolders; // the current folder of every drive visited
    bool m_writing = false;
};

} // namespace vesk
