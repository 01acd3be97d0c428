// SPDX-License-Identifier: GPL-3.0-or-later
// When an update goes wrong on a board with the real bootloader: vesk-cli and the real avrdude
// against Arduino's ATmegaBOOT on an emulated ATmega328P (avrbridge). The firmware written is a
// small application that identifies itself as a DA10 with firmware 1.30 once the bootloader
// starts it and answers the parameter requests, so a unit brought back really is back.

#include "avrboardprocess.h"
#include "firmwaresite.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QStandardPaths>

using namespace vesk;
using namespace vesk::test;

class TestCliAtmegaBoot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void recoverBringsBackABoardWithoutApplication();
    void unplugDuringTheWriteLeavesAUnitThatRecoverBringsBack();

private:
    bool setUp(Site &site, AvrBoard &board) const;
    Result cli(const Site &site, const AvrBoard &board, const QStringList &arguments) const;
    void recovers(const Site &site, AvrBoard &board, const QByteArray &former) const;

    QByteArray m_application; // the application image, from address 0
    QByteArray m_erased;      // the flash of a board that holds nothing but its bootloader
};

void TestCliAtmegaBoot::initTestCase()
{
    if (!AvrBoard::missing().isEmpty())
        QSKIP(qPrintable(AvrBoard::missing() +
                         QStringLiteral(" are not installed (scripts/install-deps.sh installs "
                                        "them)")));
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
    const std::optional<HexImage> application =
        parseIntelHex(readFile(AvrBoard::applicationPath()), Flash);
    QVERIFY(application && !application->written.contains('\0'));
    m_application = application->data;
    const std::optional<HexImage> bootloader =
        parseIntelHex(readFile(AvrBoard::bootloaderPath()), Flash);
    QVERIFY(bootloader);
    m_erased = QByteArray(Flash, '\xFF');
    for (qsizetype i = 0; i < bootloader->data.size(); ++i) {
        if (bootloader->written.at(i))
            m_erased[i] = bootloader->data.at(i);
    }
}

// A site whose image is the application, and a board that holds nothing but its bootloader.
bool TestCliAtmegaBoot::setUp(Site &site, AvrBoard &board) const
{
    site.firmware = m_application;
    if (!site.prepare())
        return false;
    if (board.start())
        return true;
    qWarning() << board.error();
    return false;
}

Result TestCliAtmegaBoot::cli(const Site &site, const AvrBoard &board,
                              const QStringList &arguments) const
{
    return runProgram(site.program, QStringList{"--device", board.slavePath()} + arguments);
}

// Recovers the unit on board, whose flash is former: the flash is read back into a new backup,
// the application written over it, and the unit identifies itself, now and after the next reset.
void TestCliAtmegaBoot::recovers(const Site &site, AvrBoard &board, const QByteArray &former) const
{
    QElapsedTimer clock;
    clock.start();
    const Result recover =
        cli(site, board, {"--json", "firmware", "recover", site.image, "--model", "DA10", "--yes"});
    qInfo("recovery on ATmegaBOOT: %lld ms", clock.elapsed());
    QVERIFY2(recover.code == 0, qPrintable(recover.describe()));
    const QJsonObject result = recover.json().toObject();
    QCOMPARE(result["model"].toString(), "DA10");
    QCOMPARE(result["serial"].toString(), "50731");
    QCOMPARE(result["firmware"].toString(), "1.30");
    QVERIFY2(!result.contains("backup_note"), qPrintable(recover.describe()));
    const QString backup = result["backup"].toString();
    QVERIFY2(QFileInfo(backup).fileName().startsWith("8210-recovery-"), qPrintable(backup));
    QCOMPARE(flashOf(readFile(backup)), former);

    const Result info = cli(site, board, {"--json", "info"});
    QVERIFY2(info.code == 0, qPrintable(info.describe()));
    QCOMPARE(info.json().toObject()["firmware"].toString(), "1.30");
    QCOMPARE(board.stop(), 0);
    QCOMPARE(board.flash(), former.mid(m_application.size()).prepend(m_application));
}

// A board whose application area is erased sits in its bootloader: nothing identifies itself
// until recover has written the application through ATmegaBOOT.
void TestCliAtmegaBoot::recoverBringsBackABoardWithoutApplication()
{
    Site site;
    AvrBoard board;
    QVERIFY(setUp(site, board));
    const Result before = cli(site, board, {"info"});
    QVERIFY2(before.code == 3, qPrintable(before.describe())); // no unit

    recovers(site, board, m_erased);
}

// The plug is pulled in the middle of the write: avrdude is ended at once, the backup stays,
// and the half-written board, plugged in again, sits in its bootloader until recover brings it
// back. avrdude spends about 0.9 s of its run on the reset and the greeting, and the line then
// carries at most 5.7 KB a second, so 2 s into the write part of the image is written, and not
// the application's code, which comes after 20 KB of data, however fast the machine.
void TestCliAtmegaBoot::unplugDuringTheWriteLeavesAUnitThatRecoverBringsBack()
{
    Site site;
    AvrBoard board;
    QVERIFY(setUp(site, board));
    const UnplugRun run = unplugDuringTheWrite(
        site.program,
        {"--device", board.slavePath(), "firmware", "recover", site.image, "--model", "DA10",
         "--yes"},
        [&] { QCOMPARE(board.stop(), 0); }, 2000);
    checkToldUnplug(run);
    if (QTest::currentTestFailed())
        return;
    const QString message = QString::fromUtf8(run.err);
    QDirIterator backups(site.folder, {"8210-recovery-*.bkp"}, QDir::Files);
    QVERIFY(backups.hasNext());
    const QString backup = backups.next();
    QVERIFY(!backups.hasNext());
    QVERIFY2(message.contains(backup), qPrintable(message));
    QCOMPARE(flashOf(readFile(backup)), m_erased);

    // Written from the start, and cut off before the code the vectors jump to.
    const QByteArray halfWritten = board.flash();
    qsizetype written = 0;
    while (written < m_application.size() && halfWritten[written] == m_application[written])
        ++written;
    qInfo("written before the unplug: %lld of %lld bytes", qint64(written),
          qint64(m_application.size()));
    QVERIFY(written >= 128 && written < m_application.size() - 256);
    QCOMPARE(halfWritten.mid(m_application.size() - 256, 256), QByteArray(256, '\xFF'));

    QVERIFY2(board.start(), qPrintable(board.error()));
    const Result plugged = cli(site, board, {"info"});
    QVERIFY2(plugged.code == 3, qPrintable(plugged.describe())); // no unit
    recovers(site, board, halfWritten);
}

QTEST_GUILESS_MAIN(TestCliAtmegaBoot)
#include "tst_cliatmegaboot.moc"
