// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/form4.h"

#include "firmware/firmwarerules.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTimer>
#include <QTreeView>

namespace vesk {

namespace {

const QColor LightYellow(255, 255, 192);
const QColor LightPink(255, 192, 192);
const QColor LightOrange(255, 192, 128);

// Window places are given in twips, 15 to a pixel.
QRect twips(int left, int top, int width, int height)
{
    return {left / 15, top / 15, width / 15, height / 15};
}

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QFont arial(qreal points, bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QLabel *versionLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(arial(7.5, true));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Highlight));
    label->setPalette(palette);
    return label;
}

QString cautionText()
{
    return QStringLiteral("Wait one minute, please...\r\nWarning - do not interrupt this process, "
                          "switch power off, or unplug connected QZ device !");
}

// The root of the volume a folder lies on; for a folder that does not exist (any more), that of
// its nearest existing parent, so the drive list never goes blank.
QString volumeRoot(const QString &folder)
{
    QString existing = QDir(folder).absolutePath();
    while (!QFileInfo::exists(existing) && !QDir(existing).isRoot())
        existing = QFileInfo(existing).absolutePath();
    return QStorageInfo(existing).rootPath();
}

} // namespace

Form4::Form4(SharedState &shared, Services &services, FirmwareHost &host, ToolRunner &runner,
             QWidget *parent)
    : QDialog(parent), m_shared(shared), m_services(services), m_host(host)
{
    buildWindow();
    buildRecovery();
    m_update = new FirmwareUpdate(shared, host, runner, *Timer1, this);
    connect(m_update, &FirmwareUpdate::started, this, &Form4::applyStart);
    connect(m_update, &FirmwareUpdate::stageChanged, this, &Form4::applyStage);
    connect(m_update, &FirmwareUpdate::concluded, this, &Form4::applyOutcome);
    m_update->setRestoreQuestion([this](const QString &question) {
        return m_services.askYesNo(this, QStringLiteral("Memories"), question);
    });
    fillDrives();
    // The first opening starts at the program's current working folder.
    setFolder(QDir::currentPath());
}

void Form4::buildWindow()
{
    setWindowTitle(QStringLiteral("Firmware update"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(twips(0, 0, 7830, 3255).size());
    // The places below are made for the classic 8 pt dialog font.
    QFont dialogFont = font();
    dialogFont.setPointSizeF(8);
    setFont(dialogFont);

    Drive1 = new QComboBox(this);
    Drive1->setGeometry(twips(120, 120, 2532, 288));
    setBackground(Drive1, LightYellow);

    m_dirModel = new QFileSystemModel(this);
    m_dirModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    Dir1 = new QTreeView(this);
    Dir1->setGeometry(twips(120, 600, 2532, 2448));
    Dir1->setModel(m_dirModel);
    for (int column = 1; column < m_dirModel->columnCount(); ++column)
        Dir1->hideColumn(column);
    Dir1->header()->hide();
    setBackground(Dir1, LightYellow);

    File1 = new QListWidget(this);
    File1->setGeometry(twips(2760, 120, 1932, 2625));
    setBackground(File1, LightYellow);

    Label1 = new QLabel(QStringLiteral("Current version : "), this);
    Label1->setGeometry(twips(4920, 120, 1932, 252));
    Label3 = versionLabel(this);
    Label3->setGeometry(twips(6240, 120, 852, 252));
    Label2 = new QLabel(QStringLiteral("Selected file : "), this);
    Label2->setGeometry(twips(4920, 480, 1932, 252));
    Label4 = versionLabel(this);
    Label4->setGeometry(twips(6240, 480, 852, 252));

    Frame1 = new QGroupBox(QStringLiteral(" ! WARNING ! "), this);
    Frame1->setGeometry(twips(4920, 840, 2772, 1812));
    Frame1->setFont(arial(7.5, true));
    Frame1->setStyleSheet(QStringLiteral("QGroupBox { color: rgb(255, 0, 0); }"));
    Label5 = new QLabel(QStringLiteral("This process is very sensitive. Attempt to write bad or "
                                       "corrupted firmware binary file make target device "
                                       "unusable !"),
                        Frame1);
    Label5->setGeometry(twips(120, 360, 2532, 852));
    Label5->setAlignment(Qt::AlignCenter);
    Label5->setWordWrap(true);
    // Four lines must fit the label's height whatever the system's font is.
    QFont warningFont = font();
    warningFont.setPointSizeF(7);
    Label5->setFont(warningFont);
    setBackground(Label5, LightPink);
    Command1 = new QPushButton(QStringLiteral("Write to device"), Frame1);
    Command1->setGeometry(twips(720, 1320, 1452, 372));
    Command1->setFont(font());
    Command1->setAutoDefault(false);

    Command2 = new QPushButton(QStringLiteral("Exit"), this);
    Command2->setGeometry(twips(6480, 2760, 1212, 372));
    Command2->setAutoDefault(false);

    Frame2 = new QFrame(this);
    Frame2->setGeometry(twips(120, 0, 7572, 3132));
    Frame2->setAutoFillBackground(true);
    Shape1 = new QFrame(Frame2);
    Shape1->setGeometry(twips(240, 720, 6972, 1212));
    setBackground(Shape1, LightOrange);
    Label6 = new QLabel(Frame2);
    Label6->setGeometry(twips(720, 600, 6012, 492));
    Label6->setAlignment(Qt::AlignCenter);
    Label6->setFont(arial(13.5, true));
    QPalette stagePalette = Label6->palette();
    stagePalette.setColor(QPalette::WindowText, stagePalette.color(QPalette::Highlight));
    Label6->setPalette(stagePalette);
    Label7 = new QLabel(Frame2);
    Label7->setGeometry(twips(240, 1200, 6972, 732));
    Label7->setAlignment(Qt::AlignCenter);
    Label7->setWordWrap(true);
    Label7->setFont(arial(9.75, false));
    Frame2->raise();
    Frame2->hide();
    Frame1->hide();
    Command1->setEnabled(false);

    Timer1 = new WaitTimer(this);

    setTabOrder(Drive1, Dir1);
    setTabOrder(Dir1, File1);
    setTabOrder(File1, Command2);
    setTabOrder(Command2, Command1);

    connect(Drive1, &QComboBox::activated, this, &Form4::Drive1_Change);
    connect(Dir1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                m_revealFolder.clear(); // the user has chosen: the list stays where it is
                Dir1_Change(m_dirModel->filePath(current));
            });
    // Folders are read in the background: rows that arrive or move above the chosen folder
    // shift it, so it is brought into sight again until the user takes the list over.
    connect(m_dirModel, &QFileSystemModel::rowsInserted, this, &Form4::queueReveal);
    connect(m_dirModel, &QFileSystemModel::rowsRemoved, this, &Form4::queueReveal);
    connect(m_dirModel, &QFileSystemModel::layoutChanged, this, &Form4::queueReveal);
    connect(Dir1->verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this] { m_revealFolder.clear(); });
    connect(Dir1, &QTreeView::expanded, this, &Form4::userExpanded);
    connect(Dir1, &QTreeView::collapsed, this, &Form4::userExpanded);
    // A click on the file already selected runs the rule again, as a change of selection does.
    connect(File1, &QListWidget::currentRowChanged, this, &Form4::File1_Click);
    connect(File1, &QListWidget::itemClicked, this, &Form4::File1_Click);
    connect(Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form4::Command2_Click);
}

// Linux: the mounted volumes; Windows: the drives. Each item carries its root path.
void Form4::fillDrives()
{
    QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    std::sort(volumes.begin(), volumes.end(), [](const QStorageInfo &a, const QStorageInfo &b) {
        return a.rootPath() < b.rootPath();
    });
    for (const QStorageInfo &volume : std::as_const(volumes)) {
        if (volume.isValid())
            Drive1->addItem(QDir::toNativeSeparators(volume.rootPath()), volume.rootPath());
    }
}

void Form4::setFolder(const QString &path)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    const QString root = volumeRoot(folder);
    int drive = Drive1->findData(root);
    if (drive < 0 && !root.isEmpty()) {
        Drive1->addItem(QDir::toNativeSeparators(root), root);
        drive = Drive1->count() - 1;
    }
    Drive1->setCurrentIndex(drive);
    m_dirModel->setRootPath(root);
    Dir1->setRootIndex(m_dirModel->index(root));

    const QModelIndex index = m_dirModel->index(folder);
    {
        const QSignalBlocker quiet(Dir1->selectionModel());
        Dir1->setCurrentIndex(index);
    }
    m_revealFolder = folder;
    revealFolder();
    Dir1_Change(folder);
}

// The chosen folder as a folder list shows it: the folder and every folder above it expanded, the
// folder scrolled into view.
void Form4::revealFolder()
{
    const QModelIndex index = m_dirModel->index(m_revealFolder);
    if (m_revealFolder.isEmpty() || !index.isValid())
        return;
    const QScopedValueRollback revealing(m_revealing, true);
    for (QModelIndex folder = index; folder.isValid(); folder = folder.parent())
        Dir1->expand(folder);
    Dir1->scrollTo(index);
}

// Once the rows have settled; many changes in a row bring one reveal.
void Form4::queueReveal()
{
    if (m_revealFolder.isEmpty() || m_revealQueued)
        return;
    m_revealQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_revealQueued = false;
        revealFolder();
    });
}

// A folder expanded or collapsed by the user: the list stays where the user put it.
void Form4::userExpanded()
{
    if (!m_revealing)
        m_revealFolder.clear();
}

void Form4::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        revealFolder();
        Form_Activate();
        offerRecovery();
    }
}

void Form4::closeEvent(QCloseEvent *event)
{
    // A run under way is never abandoned: the device would be left half written.
    if (m_writing)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void Form4::reject()
{
    if (!m_writing)
        QDialog::reject();
}

void Form4::Form_Activate()
{
    Label3->setText(m_shared.firmwareVersion);
    Frame1->hide();
    Frame2->hide();
    Command1->setEnabled(false);
    Label7->setText(cautionText());
}

// The folder list moves to the drive's current folder; its change does the rest.
void Form4::Drive1_Change()
{
    const QString root = Drive1->currentData().toString();
    setFolder(m_driveFolders.value(root, root));
}

void Form4::Dir1_Change(const QString &path)
{
    Command1->setEnabled(false);
    Frame1->hide();
    m_folder = path;
    m_driveFolders.insert(volumeRoot(path), path);
    // A folder that cannot be read lists no files, so nothing can be chosen from it.
    const QStringList files =
        QDir(path).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    const QSignalBlocker quiet(File1);
    File1->clear();
    File1->addItems(files);
}

// The firmware file-name rule.
void Form4::File1_Click()
{
    Command1->setEnabled(false);
    Frame1->hide();
    const QListWidgetItem *item = File1->currentItem();
    if (!item)
        return;
    const std::optional<QString> version = firmwareFileVersion(item->text());
    if (!version)
        return;
    Label4->setText(*version);
    Frame1->show();
    Command1->setEnabled(true);
}

void Form4::Command2_Click()
{
    hide();
}

} // namespace vesk
