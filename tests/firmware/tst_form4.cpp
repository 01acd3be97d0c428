// SPDX-License-Identifier: GPL-3.0-or-later
// The firmware update window: browser, file-name rule, activation resets, kept state.
#include "firmware/firmwarerules.h"
#include "firmwarefakes.h"
#include "hexfixture.h"
#include "recoveryanswer.h"
#include "windows/form4.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

#include <unistd.h>

using namespace vesk;
using namespace vesk::test;

namespace {

// A window over a folder of firmware files and others, with a subfolder.
struct Window {
    // Members are destroyed in reverse order, so the form goes first, while the fakes, the shared
    // state and the folder it was built on still exist. The log must stay above the host and the
    // runner, which are constructed with it.
    QTemporaryDir root;
    QStringList log;
    FakeServices services;
    FakeHost host{log};
    FakeRunner runner{log};
    SharedState shared;
    std::unique_ptr<Form4> form;

    Window()
    {
        // Seven names end in .bin in either case; notes.txt and 41100123.hex are there to be
        // filtered out. All get the same content, so differences between the tests come from the
        // names alone.
        for (const char *name :
             {"41100123.bin", "41100105.bin", "41.bin", "4210.bin", "411001ab.bin", "42100123.bin",
              "OLD.BIN", "notes.txt", "41100123.hex"})
            writeFile(root.filePath(name), smallFirmware());
        QDir(root.path()).mkdir("sub folder");
        writeFile(root.filePath("sub folder/41200100.bin"), smallFirmware());
        // Set before the form is shown, because showing it is what puts this version into Label3.
        shared.firmwareVersion = QStringLiteral("1.23");
        form = std::make_unique<Form4>(shared, services, host, runner);
        form->show();
        form->setFolder(root.path());
    }

    // Chooses a file with a real mouse click, so the form reacts as it does to a user. Returns
    // false when the name is not listed or the click did not make it the current row.
    bool select(const QString &name)
    {
        const auto items = form->File1->findItems(name, Qt::MatchExactly);
        if (items.isEmpty())
            return false;
        // A row outside the viewport cannot be hit by a click, so it is brought into sight before
        // its rectangle is taken.
        form->File1->scrollToItem(items.first());
        QTest::mouseClick(form->File1->viewport(), Qt::LeftButton, {},
                          form->File1->visualItemRect(items.first()).center());
        return form->File1->currentItem() == items.first();
    }

    // The names come in row order; a test that compares several of them sorts first.
    QStringList files() const
    {
        QStringList names;
        for (int row = 0; row < form->File1->count(); ++row)
            names << form->File1->item(row)->text();
        return names;
    }

    // The warning frame is shown exactly while the Write button is enabled.
    bool writeOffered() const { return form->Command1->isEnabled() && form->Frame1->isVisible(); }
    // Not simply the opposite of writeOffered(): a disabled button with the frame still showing
    // satisfies neither, so a half-done change fails whichever is checked. isHidden() looks at the
    // frame's own state, while isVisible() also needs the window to be shown.
    bool writeWithdrawn() const { return !form->Command1->isEnabled() && form->Frame1->isHidden(); }
};

} // namespace

// Qt Test runs the private slots in declaration order and feeds a test from the slot of the same
// name ending in _data. Each test builds its own form, so none depends on what an earlier one
// selected or changed.
class TestForm4 : public QObject {
    Q_OBJECT
private slots:
    // German writes a decimal comma. A version formatted through the default locale would read
    // 1,23 and fail the comparisons with 1.23.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void activationShowsVersionAndHidesWriting();
    void firstOpeningRevealsWorkingFolder();
    void userScrollKeepsTheFolderListWhereItIs();
    void fileListShowsOnlyFirmwareFiles();
    void fileNameRule_data();
    void fileNameRule();
    void nameNotStartingWith41KeepsEarlierVersion();
    void folderChangeWithdrawsWrite();
    void driveChangeWithdrawsWrite();
    void secondOpeningKeepsBrowserAndVersion();
    void vanishedFolderLeavesListsConsistent();
    void lockedFolderListsNothing();
    void exitOnlyHides();
    void recoveryOfferedOnlyWithoutAnIdentifiedUnit();
    void refusedRecoveryWritesNothing_data();
    void refusedRecoveryWritesNothing();
};

void TestForm4::activationShowsVersionAndHidesWriting()
{
    Window window;
    Form4 &form = *window.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Firmware update"));
    QCOMPARE(form.Label3->text(), QStringLiteral("1.23"));
    // Nothing has been selected yet, so Write must start out withdrawn even though the folder
    // already lists files.
    QVERIFY(window.writeWithdrawn());
    QVERIFY(form.Frame2->isHidden());
    QCOMPARE(form.Label7->text(),
             QStringLiteral("Wait one minute, please...\r\nWarning - do not interrupt this "
                            "process, switch power off, or unplug connected QZ device !"));
    QCOMPARE(form.Label1->text(), QStringLiteral("Current version : "));
    QCOMPARE(form.Label2->text(), QStringLiteral("Selected file : "));
    QCOMPARE(form.Frame1->title(), QStringLiteral(" ! WARNING ! "));
    QCOMPARE(form.Command1->text(), QStringLiteral("Write to device"));
    QCOMPARE(form.Command2->text(), QStringLiteral("Exit"));
}

// The folder list opens on the working folder as a folder list does: the folder and every folder
// above it expanded, the folder selected and in sight, its files listed. The model reads folders
// in the background, so the test waits for the list to settle.
void TestForm4::firstOpeningRevealsWorkingFolder()
{
    QTemporaryDir root;
    // Many folders before it, so that the working folder lies far below the top of the list.
    for (int i = 0; i < 60; ++i)
        QDir(root.path()).mkdir(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0')));
    // Kept as a clean absolute path because it is later compared as text with the paths from the
    // model and from folder().
    const QString working = QDir(root.filePath("zz/working")).absolutePath();
    // This also creates zz and working. The folder inner is the single child that shows the model
    // has read the working folder.
    QDir().mkpath(working + "/inner");
    writeFile(working + "/41100123.bin", smallFirmware());
    // The current folder belongs to the whole process, so it is remembered here and put back as
    // soon as the form is constructed. The form must therefore pick up its folder in the
    // constructor, not when it is shown.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working));

    QStringList log;
    FakeServices services;
    FakeHost host{log};
    FakeRunner runner{log};
    SharedState shared;
    Form4 form(shared, services, host, runner);
    QDir::setCurrent(before);
    form.show();

    QTreeView *tree = form.Dir1;
    auto *model = qobject_cast<QFileSystemModel *>(tree->model());
    QVERIFY(model);
    // True only when everything holds at once: the folder is current and selected, the chain above
    // it is open, its child is loaded and its row is in view. It is polled, since the model fills
    // in over several passes of the event loop.
    const auto revealed = [&] {
        const QModelIndex folder = tree->currentIndex();
        if (model->filePath(folder) != working || !tree->selectionModel()->isSelected(folder))
            return false;
        // Walks upwards from the folder itself to the tree's root; one collapsed level on the way
        // is enough to fail.
        for (QModelIndex index = folder; index.isValid() && index != tree->rootIndex();
             index = index.parent()) {
            if (!tree->isExpanded(index))
                return false;
        }
        // Its subfolder is listed under it, and the folder's row lies wholly in sight.
        const QModelIndex inner = model->index(working + "/inner");
        // A row count of 1 also shows that the tree lists folders only: the working folder holds
        // inner and 41100123.bin, and the file is not counted.
        return inner.isValid() && inner.parent() == folder && model->rowCount(folder) == 1 &&
               tree->viewport()->rect().contains(tree->visualRect(folder));
    };
    QTRY_VERIFY_WITH_TIMEOUT(revealed(), 10000);
    // Rows read later do not push it out of sight again.
    QTest::qWait(500);
    QTRY_VERIFY_WITH_TIMEOUT(revealed(), 2000);
    QCOMPARE(form.folder(), working);
    QCOMPARE(form.File1->count(), 1);
    QCOMPARE(form.File1->item(0)->text(), QStringLiteral("41100123.bin"));
}

// Once the user has scrolled the folder list, folders read later leave it where the user put it.
void TestForm4::userScrollKeepsTheFolderListWhereItIs()
{
    Window window;
    QTreeView *tree = window.form->Dir1;
    QScrollBar *scroll = tree->verticalScrollBar();
    // Waits until the list has scrolled down to the folder by itself. Without this the final check
    // for 0 could pass on a list that had never moved.
    QTRY_VERIFY(scroll->value() > 0);
    // triggerAction() emits actionTriggered as a user's scrolling does; a plain setValue() would
    // not, and would look like a move made by the program.
    scroll->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(scroll->value(), 0);

    // A folder created in the one on show makes the model read new rows, which is the moment a
    // list still following its folder would scroll again.
    QDir(window.root.path()).mkdir("new folder");
    auto *model = qobject_cast<QFileSystemModel *>(tree->model());
    QTRY_VERIFY(model->index(window.root.filePath("new folder")).isValid());
    // Leaves time for a delayed scroll to happen, since nothing signals that none is coming.
    QTest::qWait(300);
    QCOMPARE(scroll->value(), 0);
}

void TestForm4::fileListShowsOnlyFirmwareFiles()
{
    Window window;
    QCOMPARE(window.form->folder(), QDir(window.root.path()).absolutePath());
    QStringList files = window.files();
    // Ignoring case gives a fixed order, and a dot sorts before digits, so 41.bin comes ahead of
    // 41100105.bin.
    files.sort(Qt::CaseInsensitive);
    QCOMPARE(files, (QStringList{"41.bin", "41100105.bin", "41100123.bin", "411001ab.bin",
                                 "4210.bin", "42100123.bin", "OLD.BIN"}));
}

void TestForm4::fileNameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("version");

    // The expected versions fit reading characters 5 and 6 as the major number and 7 and 8 as the
    // minor: 41100123 has 01 and 23, giving 1.23, and 05 in the next row gives 5 without its zero.
    QTest::newRow("41100123") << "41100123.bin" << true << "1.23";
    QTest::newRow("41100105") << "41100105.bin" << true << "1.5";
    // With no digits after 41 both numbers count as 0, and the file is still offered.
    QTest::newRow("41") << "41.bin" << true << "0.0";
    // The version is empty because this window has had no earlier selection to keep.
    QTest::newRow("4210") << "4210.bin" << false << "";
    // The letters ab are not a number and count as 0; they do not stop the file from being
    // offered.
    QTest::newRow("411001ab") << "411001ab.bin" << true << "1.0";
    QTest::newRow("42100123") << "42100123.bin" << false << "";
    QTest::newRow("upper-case extension") << "OLD.BIN" << false << "";
}

void TestForm4::fileNameRule()
{
    QFETCH(QString, name);
    QFETCH(bool, offered);
    QFETCH(QString, version);

    // A new window for each row, as Label4 would otherwise still show the version from the row
    // before.
    Window window;
    QVERIFY(window.select(name));
    QVERIFY(offered ? window.writeOffered() : window.writeWithdrawn());
    QCOMPARE(window.form->Label4->text(), version);
}

void TestForm4::nameNotStartingWith41KeepsEarlierVersion()
{
    Window window;
    QVERIFY(window.select("41100123.bin"));
    QVERIFY(window.writeOffered());
    QVERIFY(window.select("4210.bin"));
    QVERIFY(window.writeWithdrawn());
    // Only the offer is withdrawn; Label4 is not cleared.
    QCOMPARE(window.form->Label4->text(), QStringLiteral("1.23"));
}

void TestForm4::folderChangeWithdrawsWrite()
{
    Window window;
    QVERIFY(window.select("41100123.bin"));
    window.form->setFolder(window.root.filePath("sub folder"));
    QVERIFY(window.writeWithdrawn());
    QCOMPARE(window.files(), QStringList{"41200100.bin"});
    QVERIFY(window.select("41200100.bin"));
    // 41200100 has 01 and 00 in the version places, hence 1.0.
    QCOMPARE(window.form->Label4->text(), QStringLiteral("1.0"));

    // Through the folder list itself: choosing the parent folder in the tree.
    QVERIFY(window.writeOffered());
    QTreeView *tree = window.form->Dir1;
    // Setting the current index takes effect at once, so the folder and file list can be checked
    // without waiting.
    tree->setCurrentIndex(tree->currentIndex().parent());
    QCOMPARE(window.form->folder(), QDir(window.root.path()).absolutePath());
    QVERIFY(window.writeWithdrawn());
    QVERIFY(window.files().contains("41100123.bin"));
}

// The test emits activated itself, because QComboBox sends it for a user's choice and not for a
// change made by code. A user's choice sends it even when the same entry is picked again.
void TestForm4::driveChangeWithdrawsWrite()
{
    Window window;
    QComboBox *drives = window.form->Drive1;
    QVERIFY(drives->count() >= 1);
    QVERIFY(drives->currentIndex() >= 0);
    QVERIFY(window.select("41100123.bin"));
    // Choosing a drive moves to that drive's current folder: for the drive in use, the
    // folder already shown.
    emit drives->activated(drives->currentIndex());
    QVERIFY(window.writeWithdrawn());
    QCOMPARE(window.form->folder(), QDir(window.root.path()).absolutePath());
    QVERIFY(window.files().contains("41100123.bin"));
}

void TestForm4::secondOpeningKeepsBrowserAndVersion()
{
    Window window;
    Form4 &form = *window.form;
    window.form->setFolder(window.root.filePath("sub folder"));
    QVERIFY(window.select("41200100.bin"));
    // Shown by hand so that the next opening has something to hide.
    form.Frame2->show();
    form.Command2->click();
    QVERIFY(!form.isVisible());

    // Changed while the window is hidden, to prove that showing it reads the version again instead
    // of keeping the old text.
    window.shared.firmwareVersion = QStringLiteral("2.00");
    form.show();
    QCOMPARE(form.Label3->text(), QStringLiteral("2.00"));
    // The file is still the current row, as checked below, yet the selection from the last opening
    // does not carry the offer to write over.
    QVERIFY(window.writeWithdrawn());
    QVERIFY(form.Frame2->isHidden());
    QCOMPARE(form.Label4->text(), QStringLiteral("1.0"));
    QCOMPARE(form.folder(), QDir(window.root.filePath("sub folder")).absolutePath());
    QCOMPARE(window.files(), QStringList{"41200100.bin"});
    QCOMPARE(form.File1->currentItem()->text(), QStringLiteral("41200100.bin"));
}

void TestForm4::vanishedFolderLeavesListsConsistent()
{
    Window window;
    const int drive = window.form->Drive1->currentIndex();
    QVERIFY(window.select("41100123.bin"));
    // Neither level exists. The form keeps the requested path as its folder and lists nothing,
    // without falling back to a parent.
    const QString gone = window.root.filePath("gone/deeper");
    window.form->setFolder(gone);
    QCOMPARE(window.form->folder(), gone);
    QVERIFY(window.files().isEmpty());
    QVERIFY(window.writeWithdrawn());
    // Still on the drive the folder was on.
    QCOMPARE(window.form->Drive1->currentIndex(), drive);
}

void TestForm4::lockedFolderListsNothing()
{
    if (::geteuid() == 0)
        QSKIP("access rights do not stop the superuser");
    Window window;
    QVERIFY(window.select("41100123.bin"));
    const QString locked = window.root.filePath("locked");
    QDir(window.root.path()).mkdir("locked");
    // Written before the rights are taken away. The folder is not empty, so an empty list can only
    // come from the missing access.
    writeFile(locked + "/41100123.bin", smallFirmware());
    QFile::setPermissions(locked, QFileDevice::Permissions());
    window.form->setFolder(locked);
    QVERIFY(window.files().isEmpty());
    QVERIFY(window.writeWithdrawn());
    // Access is given back so that the temporary folder can be removed with its contents.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestForm4::exitOnlyHides()
{
    Window window;
    window.form->Command2->click();
    QVERIFY(!window.form->isVisible());
    QVERIFY(window.services.messages.isEmpty());
    // The host and runner fakes share this log, so an empty one means that closing the window made
    // neither record a call.
    QVERIFY(window.log.isEmpty());
}

// The recovery sits beside the window's own controls and shows only while nothing identified
// itself on the console's port.
void TestForm4::recoveryOfferedOnlyWithoutAnIdentifiedUnit()
{
    Window window;
    Form4 &form = *window.form;
    QVERIFY(form.recoverButton->isHidden());
    // Whether a unit identified itself is looked at when the window is shown, so it has to be
    // hidden and shown again after the fake changes.
    form.hide();
    window.host.identified = false;
    form.show();
    QVERIFY(form.recoverButton->isVisible());
    QCOMPARE(form.recoverButton->text(), QStringLiteral("Recover..."));
    QVERIFY(window.writeWithdrawn());
    for (const QWidget *control :
         {static_cast<QWidget *>(form.Dir1), static_cast<QWidget *>(form.File1),
          static_cast<QWidget *>(form.Command2)})
        QVERIFY(!form.recoverButton->geometry().intersects(control->geometry()));
    QVERIFY(form.recoverButton->geometry().right() < form.width());
    QVERIFY(window.log.isEmpty());
}

// Every way the recovery stops short: the programmer looks at the bootloader (its signature
// only), and nothing is read back or written.
void TestForm4::refusedRecoveryWritesNothing_data()
{
    QTest::addColumn<bool>("bootloaderAnswers");
    QTest::addColumn<bool>("unitIdentifies"); // once the port is taken back after the look
    QTest::addColumn<QString>("model");       // given in the dialog; empty: Cancel
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<QString>("message"); // how the one message starts; empty: none

    // The probe fails first, so the model and the confirmation given in this row are never used.
    QTest::newRow("no bootloader answers")
        << false << false << "DA10" << true << "Nothing answers a bootloader on /dev/ttyVESK7: ";
    QTest::newRow("the unit identifies itself after all")
        << true << true << "DA10" << true << "The unit on /dev/ttyVESK7 identified itself";
    QTest::newRow("dialog cancelled") << true << false << "" << true << "";
    QTest::newRow("question answered No") << true << false << "DA10" << false << "";
    QTest::newRow("another model") << true << false << "DA20" << true
                                   << "This binary file is build for another version of QZ !";
}

void TestForm4::refusedRecoveryWritesNothing()
{
    QFETCH(bool, bootloaderAnswers);
    QFETCH(bool, unitIdentifies);
    QFETCH(QString, model);
    QFETCH(bool, confirmed);
    QFETCH(QString, message);
    bool dialogShown = false;
    Window window;
    window.host.identified = false;
    // Taking the port back succeeds only in the row where the unit identifies itself after all; in
    // the others reopening fails and the recovery goes on as without a unit.
    window.host.reopenFails = !unitIdentifies;
    // The single scripted programmer run. Exit code 0 stands for a bootloader that answered, 1 for
    // one that did not, with the output a failed sync leaves.
    ScriptedRun look;
    look.exitCode = bootloaderAnswers ? 0 : 1;
    look.output = bootloaderAnswers ? QString()
                                    : QStringLiteral("avrdude: stk500_getsync() attempt 10 of 10: "
                                                     "not in sync: resp=0x00");
    window.runner.script = {look};
    if (!confirmed)
        window.services.declined = {QStringLiteral("Write")};
    Form4 &form = *window.form;
    form.hide();
    form.show();
    // Set up before the click, because the checks follow directly after click() returns and need
    // the dialog to have been answered by then.
    answerRecoveryDialog(form, model, window.root.filePath("41100123.bin"), &dialogShown);
    form.recoverButton->click();

    // Comparing the whole list proves that the probe was the only run: a read-back or a write
    // would add a second entry.
    QCOMPARE(window.runner.arguments, QList<QStringList>{probeArguments("/dev/ttyVESK7")});
    // The dialog needs both an answering bootloader and a still unidentified unit, so it appears
    // in the last three rows and not in the first two.
    QCOMPARE(dialogShown, bootloaderAnswers && !unitIdentifies);
    QCOMPARE(window.services.messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(window.services.messages.first().second.startsWith(message),
                 qPrintable(window.services.messages.first().second));
    // The port was lent for the look alone and taken back.
    QCOMPARE(window.log.first(), QStringLiteral("pauseTicks"));
    QVERIFY(window.log.contains(QStringLiteral("reopenPort")));
    QVERIFY(window.host.timerRunning);
    QVERIFY(form.recoverButton->isEnabled());
    // The window's own controls are as they were: no file chosen, no Write offered.
    if (form.isVisible())
        QVERIFY(window.writeWithdrawn());
    // The button is gone once the unit has identified itself, and after the wrong-model refusal.
    // isVisible() is also false when the window itself is hidden, which is why the check above
    // depends on the window being visible.
    QCOMPARE(form.recoverButton->isVisible(), !unitIdentifies && model != "DA20");
}

QTEST_MAIN(TestForm4)
#include "tst_form4.moc"
