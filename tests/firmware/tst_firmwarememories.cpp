// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's memories kept across a firmware update: saved beside the backup before the port is
// given up, read again after the update, and written back only on the caller's yes.
#include "firmware/firmwareupdate.h"
#include "firmwarefakes.h"
#include "hexfixture.h"

#include <QDir>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace vesk;
using namespace vesk::test;

namespace {

using Status = FirmwareOutcome::Status;

MemorySnapshot unitMemories()
{
    MemorySnapshot snapshot;
    snapshot.model = QStringLiteral("DA10");
    snapshot.firmware = QStringLiteral("1.23");
    snapshot.memories = {{{QStringLiteral("VVV DE QZ BEACON"), 30},
                          {QStringLiteral("CQ CQ TEST"), 60},
                          {QStringLiteral("QRV"), 120},
                          {QStringLiteral("TEST 73"), 300}}};
    snapshot.tone = 700;
    return snapshot;
}

// A keeper that logs its reads ("memories:read", with what the snapshot file held then) and
// writes ("memories:restore"), answering each read with the next of its snapshots.
class FakeKeeper : public MemoryKeeper {
public:
    FakeKeeper(QStringList &log, const QString &snapshotPath) : m_log(log), m_path(snapshotPath) {}

    QList<MemorySnapshot> answers;
    bool readFails = false;
    int readsBeforeFailing = -1; // reads that succeed before the rest fail; -1: none fail
    bool restoreFails = false;
    std::function<void()> whileReading; // what happens while the unit is read
    QList<MemorySnapshot> restored;

    bool read(MemorySnapshot *out, QString *why) override
    {
        m_log << QStringLiteral("memories:read") +
                     (QFileInfo(m_path).isFile() ? QStringLiteral(" (saved)") : QString());
        if (whileReading)
            whileReading();
        if (readFails || readsBeforeFailing-- == 0) {
            *why = QStringLiteral("the device did not report memory 2.");
            return false;
        }
        *out = answers.isEmpty() ? unitMemories() : answers.takeFirst();
        return true;
    }
    bool restore(const MemorySnapshot &snapshot, QString *why) override
    {
        m_log << QStringLiteral("memories:restore");
        if (restoreFails) {
            *why = QStringLiteral("the device could not be reached.");
            return false;
        }
        restored << snapshot;
        return true;
    }

private:
    QStringList &m_log;
    QString m_path;
};

struct Procedure {
    QTemporaryDir root;
    QString programFolder = root.filePath(QStringLiteral("program"));
    QString imagePath = root.filePath(QStringLiteral("image.hex"));
    QString snapshotPath = programFolder + QStringLiteral("/82100123.mem");
    QStringList log;
    FakeHost host{log};
    FakeRunner runner{log};
    FakeKeeper keeper{log, snapshotPath};
    SharedState shared;
    WaitTimer timer;
    FirmwareUpdate update{shared, host, runner, timer};
    QStringList questions;
    bool answer = false;

    Procedure()
    {
        QDir().mkpath(programFolder);
        shared.deviceModel = QStringLiteral("DA10");
        shared.firmwareVersion = QStringLiteral("1.23");
        writeFile(imagePath, smallFirmware());
        update.setProgramFolder(programFolder);
        update.setRunLimit(2000);
        update.setMemoryKeeper(&keeper);
        update.setRestoreQuestion([this](const QString &question) {
            log << QStringLiteral("question");
            questions << question;
            return answer;
        });
        QObject::connect(&update, &FirmwareUpdate::started, [this] { log << "started"; });
    }
};

// The memories as a firmware that lays out its memory anew leaves them.
MemorySnapshot clearedMemories()
{
    MemorySnapshot cleared = unitMemories();
    for (MemorySnapshot::Memory &memory : cleared.memories)
        memory = {QString(), 5};
    return cleared;
}

// Every memory snapshot in folder, by name, with its content.
QMap<QString, QByteArray> snapshotsIn(const QString &folder)
{
    QMap<QString, QByteArray> snapshots;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.mem")}, QDir::Files);
    for (const QString &name : names)
        snapshots.insert(name, readFile(QDir(folder).filePath(name)));
    return snapshots;
}

const QStringList updateSteps{"started",       "pauseTicks", "closePort",  "start:flash:r", "end",
                              "start:flash:w", "end",        "reopenPort", "resumeTicks"};

QStringList steps(const QStringList &before, const QStringList &after)
{
    return before + updateSteps + after;
}

} // namespace

class TestFirmwareMemories : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }

    void savedBeforeThePortIsGivenUp();
    void failureToKeepStopsBeforeAnythingIsTouched_data();
    void failureToKeepStopsBeforeAnythingIsTouched();
    void differingMemoriesAreOffered_data();
    void differingMemoriesAreOffered();
    void aFailedReadAfterTheUpdateIsTold();
    void backUpAloneLeavesTheMemories();
    void earlierSnapshotsAreKept_data();
    void earlierSnapshotsAreKept();
};

// Read and saved (in the memory file's format) while the console holds the port; read again
// after the reopen; the same memories ask nothing and write nothing.
void TestFirmwareMemories::savedBeforeThePortIsGivenUp()
{
    Procedure p;
    const FirmwareOutcome outcome = p.update.write(p.imagePath);

    QCOMPARE(outcome.status, Status::Succeeded);
    QVERIFY(outcome.memoryError.isEmpty());
    QCOMPARE(p.log, steps({"memories:read"}, {"memories:read (saved)"}));
    QCOMPARE(p.update.memorySnapshotPath(), p.snapshotPath);
    const auto saved = readMemoryFile(readFile(p.snapshotPath));
    QVERIFY(std::holds_alternative<MemorySnapshot>(saved));
    QCOMPARE(std::get<MemorySnapshot>(saved), unitMemories());
    QVERIFY(p.questions.isEmpty());
}

void TestFirmwareMemories::failureToKeepStopsBeforeAnythingIsTouched_data()
{
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the unit does not report") << true << "could not be read before the update";
    QTest::newRow("the file cannot be saved") << false << "could not be saved to";
}

void TestFirmwareMemories::failureToKeepStopsBeforeAnythingIsTouched()
{
    QFETCH(bool, readFails);
    QFETCH(QString, reason);
    Procedure p;
    p.keeper.readFails = readFails;
    if (!readFails) {
        // The folder goes while the unit is read (a stick pulled out), and a file takes its name.
        p.keeper.whileReading = [&p] {
            QDir(p.programFolder).removeRecursively();
            writeFile(p.programFolder, "not a folder");
        };
    }
    const FirmwareOutcome outcome = p.update.write(p.imagePath);

    QCOMPARE(outcome.status, Status::Refused);
    QVERIFY2(outcome.why.contains(reason), qPrintable(outcome.why));
    QCOMPARE(p.log, QStringList{"memories:read"});
    QVERIFY(p.runner.arguments.isEmpty());
    QVERIFY(p.host.portOpen && p.host.timerRunning);
}

void TestFirmwareMemories::differingMemoriesAreOffered_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("no leaves them") << false;
    QTest::newRow("yes writes the saved ones back") << true;
}

// Memories 1 and 3 changed by the update: the question names them; only a yes writes back,
// and what it writes is the saved set.
void TestFirmwareMemories::differingMemoriesAreOffered()
{
    QFETCH(bool, answer);
    Procedure p;
    p.answer = answer;
    MemorySnapshot cleared = unitMemories();
    cleared.memories[0].text.clear();
    cleared.memories[2].repeat = 5;
    p.keeper.answers = {unitMemories(), cleared};
    const FirmwareOutcome outcome = p.update.write(p.imagePath);

    QCOMPARE(outcome.status, Status::Succeeded);
    QVERIFY(outcome.memoryError.isEmpty());
    QCOMPARE(p.questions,
             QStringList{"Memories 1, 3 differ from what the device held before the update. "
                         "Write the saved memories back to the device ?"});
    QStringList after{"memories:read (saved)", "question"};
    if (answer)
        after << "memories:restore";
    QCOMPARE(p.log, steps({"memories:read"}, after));
    QCOMPARE(outcome.memoriesRestored, answer);
    if (answer)
        QCOMPARE(p.keeper.restored, QList<MemorySnapshot>{unitMemories()});
}

// The update itself succeeded; the user learns that the memories are unchecked and where the
// saved ones lie, and nothing is asked or written.
void TestFirmwareMemories::aFailedReadAfterTheUpdateIsTold()
{
    Procedure p;
    p.keeper.readsBeforeFailing = 1;
    const FirmwareOutcome outcome = p.update.write(p.imagePath);

    QCOMPARE(outcome.status, Status::Succeeded);
    QVERIFY2(outcome.memoryError.startsWith("The memories could not be read again after the "
                                            "update: the device did not report memory 2."),
             qPrintable(outcome.memoryError));
    QVERIFY(outcome.memoryError.contains(p.snapshotPath));
    QVERIFY(p.questions.isEmpty());
    QVERIFY(p.keeper.restored.isEmpty());
}

// A backup alone does not change the unit: its memories are neither read nor saved.
void TestFirmwareMemories::backUpAloneLeavesTheMemories()
{
    Procedure p;
    QCOMPARE(p.update.backUp().status, Status::Succeeded);
    QVERIFY(!p.log.join(u' ').contains(QLatin1String("memories")));
    QVERIFY(!QFileInfo::exists(p.snapshotPath));
}

enum class FirstEnd { Declined, RestoreFailed, ReadAfterFailed, UpdateFailed };

void TestFirmwareMemories::earlierSnapshotsAreKept_data()
{
    QTest::addColumn<FirstEnd>("firstEnd");
    QTest::addColumn<QString>("told"); // what the first outcome says about the memories
    QTest::addColumn<bool>("newFile"); // the second update saves other memories than the first

    QTest::newRow("write-back declined")
        << FirstEnd::Declined << "The saved memories were not written back." << true;
    QTest::newRow("write-back failed")
        << FirstEnd::RestoreFailed << "The saved memories could not be written back" << true;
    QTest::newRow("read after the update failed")
        << FirstEnd::ReadAfterFailed << "could not be read again after the update" << true;
    QTest::newRow("update failed after saving") << FirstEnd::UpdateFailed << "" << false;
}

// An update that left the unit's memories cleared and not written back, and a second update of
// the same model and version: the first snapshot stays as it was, the first outcome named it,
// and the second names the file that holds what it saved (the same one when nothing changed).
void TestFirmwareMemories::earlierSnapshotsAreKept()
{
    QFETCH(FirstEnd, firstEnd);
    QFETCH(QString, told);
    QFETCH(bool, newFile);

    Procedure p;
    p.answer = firstEnd != FirstEnd::Declined;
    p.keeper.restoreFails = firstEnd == FirstEnd::RestoreFailed;
    p.keeper.answers = {unitMemories(), clearedMemories()};
    if (firstEnd == FirstEnd::ReadAfterFailed)
        p.keeper.readsBeforeFailing = 1;
    if (firstEnd == FirstEnd::UpdateFailed) {
        ScriptedRun noBootloader;
        noBootloader.exitCode = 1;
        noBootloader.backup.clear();
        p.runner.script = {noBootloader};
    }
    const FirmwareOutcome first = p.update.write(p.imagePath);
    QCOMPARE(first.memorySnapshot, p.snapshotPath);
    const QString message = first.memoryError + first.memoryNote;
    QVERIFY2(message.contains(told), qPrintable(message));
    if (!told.isEmpty())
        QVERIFY2(message.contains(p.snapshotPath), qPrintable(message));
    const QMap<QString, QByteArray> earlier = snapshotsIn(p.programFolder);
    QCOMPARE(earlier.value("82100123.mem"), writeMemoryFile(unitMemories()));

    p.keeper.readsBeforeFailing = -1;
    p.keeper.restoreFails = false;
    const MemorySnapshot second = newFile ? clearedMemories() : unitMemories();
    p.keeper.answers = {second, second};
    const FirmwareOutcome outcome = p.update.write(p.imagePath);

    QCOMPARE(outcome.status, Status::Succeeded);
    QMap<QString, QByteArray> now = snapshotsIn(p.programFolder);
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        QCOMPARE(now.take(it.key()), it.value());
    QCOMPARE(now.size(), newFile ? 1 : 0);
    QCOMPARE(outcome.memorySnapshot,
             newFile ? p.programFolder + '/' + now.firstKey() : p.snapshotPath);
    QCOMPARE(readFile(outcome.memorySnapshot), writeMemoryFile(second));
}

QTEST_GUILESS_MAIN(TestFirmwareMemories)
#include "tst_firmwarememories.moc"
