// SPDX-License-Identifier: GPL-3.0-or-later
// The unit's logic without a line: command handling, keying times, bootloader framing, boot.

#include "application.h"
#include "bootloader.h"
#include "device.h"

#include <QRandomGenerator>
#include <QTest>

using namespace qzsim;

namespace {

// Feeds Application, Bootloader and Device with bytes and explicit times in microseconds, and
// compares the bytes and times of the Output lists that come back. Keying and line handling are
// tried on Application alone, framing and page access on Bootloader alone; Device joins the two
// and is reset first, after which the time of the input decides which of them answers. The flash
// and the memories belong to the test and are handed in, so it can look at them afterwards or
// change them in between. hex() and joined() keep the expected byte streams readable.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray joined(const QList<Output> &outputs)
{
    QByteArray bytes;
    for (const Output &output : outputs)
        bytes += output.bytes;
    return bytes;
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void echoesAtParisTiming();
    void keyingSpeedupShortensEveryTime_data();
    void keyingSpeedupShortensEveryTime();
    void keyingQueuesBehindKeying();
    void keysOnlyWhatItCanKey();
    void keyerBacklogIsBounded();
    void recoversFromNoise();
    void linesAreTakenWhole_data();
    void linesAreTakenWhole();

    void bootloaderWaitsForWholeCommands();
    void bootloaderResynchronisesOnNoise_data();
    void bootloaderResynchronisesOnNoise();
    void pageWritesLandAtWordAddresses();
    void droppedWritesKeepTheFlash();
    void flashWriteClearsTheMemoriesWhenAsked_data();
    void flashWriteClearsTheMemoriesWhenAsked();

    void bootWindowDecidesBetweenBootloaderAndApplication_data();
    void bootWindowDecidesBetweenBootloaderAndApplication();
    void leavingTheBootloaderStartsTheApplication();
    void resetNoiseLeadsTheIdentification_data();
    void resetNoiseLeadsTheIdentification();
};

// Tone lengths include the one-unit gaps inside a character: P is 1 + 3 + 3 + 1 plus 3 gaps = 11
// units, A 5, R 7, I 3 and S 5.
void TestEngine::echoesAtParisTiming()
{
    // 20 wpm: one unit is 60 ms. Each echo leaves when its character has been keyed; three
    // units separate characters, seven separate words ("PARIS " is 50 units).
    DeviceMemory memory = DeviceMemory::defaults();
    Application app(memory);
    // A start other than 0 shows that the echo times count from the arrival of the line.
    const qint64 start = 1'000'000;
    const QList<Output> echoes = app.receive("R20 PARIS PARIS\r\n", start);
    // The blank is timed as one silent unit with the usual three on either side, 3 + 1 + 3 = 7. It
    // is echoed at unit 47, and the next word starts at unit 50.
    QList<qint64> expectedUnits = {11,         11 + 3 + 5, 19 + 3 + 7, 29 + 3 + 3,
                                   35 + 3 + 5, 43 + 3 + 1, 50 + 11};
    QCOMPARE(echoes.size(), 11);
    QCOMPARE(joined(echoes), QByteArray("#WP\r\n#WA\r\n#WR\r\n#WI\r\n#WS\r\n#W \r\n#WP\r\n"
                                        "#WA\r\n#WR\r\n#WI\r\n#WS\r\n"));
    for (int i = 0; i < expectedUnits.size(); ++i)
        QCOMPARE(echoes.at(i).atUs - start, expectedUnits.at(i) * 60'000);
    // The second word ends exactly 50 units after the first.
    QCOMPARE(echoes.at(10).atUs - echoes.at(4).atUs, 50 * 60'000);
    for (const Output &echo : echoes)
        QCOMPARE(echo.kind, Output::Kind::Echo);
}

void TestEngine::keyingSpeedupShortensEveryTime_data()
{
    QTest::addColumn<int>("speedup");
    QTest::addColumn<qint64>("unitUs"); // one dot at 20 wpm

    QTest::newRow("real time") << 1 << qint64(60'000);
    QTest::newRow("an hour in a minute") << 60 << qint64(1'000);
    QTest::newRow("an hour in 36 s") << 100 << qint64(600);
    // 60'000 / 100'000 is 0.6 us. The unit must still last 1 us and not 0, or all characters would
    // end at the same moment.
    QTest::newRow("below a microsecond a unit") << 100'000 << qint64(1);
}

void TestEngine::keyingSpeedupShortensEveryTime()
{
    QFETCH(int, speedup);
    QFETCH(qint64, unitUs);
    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    DeviceMemory memory = DeviceMemory::defaults();
    DeviceOptions options;
    options.keyingSpeedup = speedup;
    Device device(options, flash, memory);
    device.reset(0);
    // The unit has to get through its boot first, as text sent before that would not reach the
    // application.
    device.advance(options.bootMs * 1000);
    const qint64 start = 1'000'000;
    // Characters, their gaps and the queue behind them all shrink alike; answers do not wait.
    const QList<Output> echoes = device.receive("R20 PARIS\r\nR20 E\r\nL\r\n", start);
    QCOMPARE(joined(echoes), QByteArray("#WP\r\n#WA\r\n#WR\r\n#WI\r\n#WS\r\n#WE\r\n#L1\r\n"));
    // The E of the second line waits for the end of S at 43 and a gap of 3, then takes 1 unit
    // itself.
    const QList<qint64> units{11, 19, 29, 35, 43, 43 + 3 + 1};
    for (int i = 0; i < units.size(); ++i)
        QCOMPARE(echoes.at(i).atUs - start, units.at(i) * unitUs);
    // The answer to L stands last in the list but carries the time of arrival: the list follows
    // the order of the commands, not of the times.
    QCOMPARE(echoes.last().atUs, start);
}

void TestEngine::keyingQueuesBehindKeying()
{
    DeviceMemory memory = DeviceMemory::defaults();
    Application app(memory);
    const QList<Output> first = app.receive("R60 EE\r\n", 0); // unit 20 ms
    const QList<Output> second = app.receive("R60 T\r\n", 10'000);
    QCOMPARE(first.size(), 2);
    // That is 11 units of 20 ms, or 220 ms, although the line came at 10 ms.
    QCOMPARE(second.size(), 1);
    // E ends at 1 unit, E at 1+3+1 = 5, then 3 units of gap; T takes 3 more.
    QCOMPARE(second.first().atUs, (5 + 3 + 3) * 20'000);
    // After a reset the keyer is free again.
    app.reset();
    // At 50 ms the old keying would still have run until 160 ms. Starting at once shows that
    // reset() dropped it.
    QCOMPARE(app.receive("R60 T\r\n", 50'000).first().atUs, 50'000 + 3 * 20'000);
}

void TestEngine::keysOnlyWhatItCanKey()
{
    DeviceMemory memory = DeviceMemory::defaults();
    Application app(memory);
    // The tilde has no Morse code and is skipped without an echo; lower-case letters are keyed and
    // echoed as capitals.
    QCOMPARE(joined(app.receive("R30 a~b\r\n", 0)), QByteArray("#WA\r\n#WB\r\n"));
    // "P" plays a slot at the unit's own speed setting.
    memory.speed = 12;
    const QList<Output> played = app.receive("P3\r\n", 10'000'000);
    QCOMPARE(joined(played), QByteArray("#WQ\r\n#WR\r\n#WV\r\n"));
    QCOMPARE(played.first().atUs, 10'000'000 + 13 * 100'000); // Q is 13 units, 100 ms each
}

// All lines arrive at time 0, so no echo leaves in between. They offer 6000 characters, and those
// past the limit are dropped rather than queued.
void TestEngine::keyerBacklogIsBounded()
{
    DeviceMemory memory = DeviceMemory::defaults();
    Application app(memory);
    const QByteArray line = "R1 " + QByteArray(60, 'E') + "\r\n"; // 4.8 s a character
    qsizetype keyed = 0;
    for (int i = 0; i < 100; ++i)
        keyed += app.receive(line, 0).size();
    QCOMPARE(keyed, Application::MaxKeyerBacklog);
    // Once echoes have left, the keyer takes text again, after what it still holds.
    const QList<Output> later = app.receive("R1 T\r\n", 10'000'000);
    QCOMPARE(later.size(), 1);
    // Each E held takes 1 unit and a gap of 3, hence 4 units apiece before the 3 of T. The LL
    // matters: in 32 bits the product would overflow beyond 1789 units.
    QCOMPARE(later.first().atUs, (4LL * Application::MaxKeyerBacklog + 3) * 1'200'000);
}

void TestEngine::recoversFromNoise()
{
    // Whatever arrives, the unit neither crashes nor wedges: after noise and a line end the
    // application answers again, and the bootloader regains sync within a page's length.
    QRandomGenerator random(7);
    QByteArray noise(200'000, 0);
    for (char &c : noise)
        c = char(random.bounded(256));

    DeviceMemory memory = DeviceMemory::defaults();
    Application app(memory);
    app.receive(noise, 0);
    // The leading CR LF closes whatever line the noise left open. That line may itself bring
    // output, so only the end of the answer is compared.
    QVERIFY(joined(app.receive("\r\nL\r\n", 0)).endsWith("#L1\r\n"));

    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    Bootloader boot(flash, {});
    boot.receive(noise);
    QByteArray answer;
    // Noise can leave the bootloader inside a page write, where sync bytes are swallowed as page
    // data. Repeating the sync fills that page up, after which it must answer 14 10.
    for (int i = 0; i < Bootloader::MaxBlock && !answer.endsWith(hex("1410")); ++i)
        answer = boot.receive(hex("3020"));
    QVERIFY(answer.endsWith(hex("1410")));
    // Page writes hidden in the noise may change the flash but must not make it grow.
    QCOMPARE(flash.size(), Bootloader::FlashSize);
}

void TestEngine::linesAreTakenWhole_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("expected");

    // The CR alone ends the line, so L is answered once; the LF that follows in the next read must
    // not end another command.
    QTest::newRow("split across reads")
        << QList<QByteArray>{"L", "\r", "\nM\r\n"} << QByteArray("#L1\r\n#M800\r\n");
    QTest::newRow("bare CR or LF ends a line")
        << QList<QByteArray>{"L\rM\nN\r\n"} << QByteArray("#L1\r\n#M800\r\n#N0\r\n");
    // The 150 L follow the 150 X without a line end, so they are the tail of the same line. Only
    // the L after the CR LF is a command.
    QTest::newRow("overlong line dropped whole")
        << QList<QByteArray>{QByteArray(150, 'X'), QByteArray(150, 'L') + "\r\nL\r\n"}
        << QByteArray("#L1\r\n");
    QTest::newRow("arguments where none belong")
        << QList<QByteArray>{"L1\r\nT \r\n"} << QByteArray();
    QTest::newRow("slot out of range or not a number")
        << QList<QByteArray>{"J10\r\nJ\r\nJA\r\nK-1\r\nJ 1\r\n"} << QByteArray();
    QTest::newRow("lower-case letters") << QList<QByteArray>{"l\r\nm\r\n"} << QByteArray();
    QTest::newRow("speed zero or missing text")
        << QList<QByteArray>{"R0 E\r\nR E\r\nR20\r\nRx E\r\n"} << QByteArray();
}

void TestEngine::linesAreTakenWhole()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, expected);
    DeviceMemory memory = DeviceMemory::defaults();
    Application app(memory);
    QByteArray answers;
    // Each chunk is a receive() call of its own, so a half line has to be kept from one call to
    // the next.
    for (const QByteArray &chunk : chunks)
        answers += joined(app.receive(chunk, 0));
    QCOMPARE(answers, expected);
}

void TestEngine::bootloaderWaitsForWholeCommands()
{
    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    Bootloader boot(flash, {});
    // STK_UNIVERSAL read-signature-byte 1, fed one byte at a time.
    const QByteArray command = hex("563000010020");
    // Stops one byte short: all bytes up to the end mark 20 must bring no answer, and the last one
    // brings it whole.
    for (qsizetype i = 0; i + 1 < command.size(); ++i)
        QCOMPARE(boot.receive(command.sliced(i, 1)), QByteArray());
    QCOMPARE(boot.receive(command.last(1)), hex("149510"));
    // Several commands in one read are all answered, in order.
    QCOMPARE(boot.receive(hex("3020"
                              "7520"
                              "563000020020")),
             hex("1410"
                 "141E950F10"
                 "140F10"));
}

void TestEngine::bootloaderResynchronisesOnNoise_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("answer");

    // A byte that cannot start a command is answered with 15 (no sync) and dropped alone, so the
    // sync right behind it is still found.
    QTest::newRow("noise bytes before a sync") << hex("FF003020")
                                               << hex("1515"
                                                      "1410");
    // 30 must be followed by 20. Here it is dropped with a 15, and then 21 is tried as a command
    // and dropped in the same way.
    QTest::newRow("command without its end mark") << hex("3021"
                                                         "3020")
                                                  << hex("15"
                                                         "15"
                                                         "1410");
    // With the end mark in place an unknown command is consumed as a whole and answered 14 12,
    // without loss of sync.
    QTest::newRow("unknown command, framed") << hex("9920"
                                                    "3020")
                                             << hex("1412"
                                                    "1410");
    // 74 FF FF is refused byte by byte; "46 20" then reads as a framed unknown command.
    QTest::newRow("page longer than any page") << hex("74FFFF4620"
                                                      "3020")
                                               << hex("151515"
                                                      "1412"
                                                      "1410");
}

void TestEngine::bootloaderResynchronisesOnNoise()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, answer);
    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    Bootloader boot(flash, {});
    QCOMPARE(boot.receive(input), answer);
}

void TestEngine::pageWritesLandAtWordAddresses()
{
    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    Bootloader boot(flash, {});
    const QByteArray page = QByteArray(128, 'A');
    // Word address 0x0040 is byte address 0x0080.
    QCOMPARE(boot.receive(hex("55400020") + hex("64008046") + page + hex("20")), hex("1410"
                                                                                     "1410"));
    QCOMPARE(flash.sliced(0x80, 128), page);
    // The page fills 0x80 to 0xFF, so its neighbours on both sides must still be erased.
    QCOMPARE(flash.at(0x7F), char(0xFF));
    QCOMPARE(flash.at(0x100), char(0xFF));
    QCOMPARE(boot.receive(hex("55400020") + hex("7400804620")),
             hex("1410") + hex("14") + page + hex("10"));
    // The top page is within reach, nothing beyond it is written.
    QCOMPARE(boot.receive(hex("55C03F20") + hex("64010046") + QByteArray(256, 'B') + hex("20")),
             hex("1410"
                 "1410"));
    QCOMPARE(flash.size(), Bootloader::FlashSize);
    QCOMPARE(flash.last(128), QByteArray(128, 'B'));
}

void TestEngine::droppedWritesKeepTheFlash()
{
    // Filled with 0x11, neither erased nor the page's 'A', so that any change to the flash would
    // show.
    QByteArray flash(Bootloader::FlashSize, char(0x11));
    Bootloader boot(flash, {false, true});
    // The write is acknowledged like a good one; only a look at the flash reveals that nothing was
    // stored.
    QCOMPARE(boot.receive(hex("55000020") + hex("64008046") + QByteArray(128, 'A') + hex("20")),
             hex("1410"
                 "1410"));
    QCOMPARE(flash, QByteArray(Bootloader::FlashSize, char(0x11)));
}

void TestEngine::flashWriteClearsTheMemoriesWhenAsked_data()
{
    QTest::addColumn<bool>("clearOnWrite");
    QTest::addColumn<QByteArray>("access");
    QTest::addColumn<bool>("cleared");

    const QByteArray page = QByteArray(128, 'A') + hex("20");
    QTest::newRow("flash write, fault off") << false << hex("64008046") + page << false;
    QTest::newRow("flash write, fault on") << true << hex("64008046") + page << true;
    // The memory type 45 (E) makes this an EEPROM write of the same length. Only a write to flash,
    // type 46, triggers the clearing.
    QTest::newRow("EEPROM write, fault on") << true << hex("64008045") + page << false;
    QTest::newRow("flash read, fault on") << true << hex("7400804620") << false;
}

void TestEngine::flashWriteClearsTheMemoriesWhenAsked()
{
    QFETCH(bool, clearOnWrite);
    QFETCH(QByteArray, access);
    QFETCH(bool, cleared);

    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    DeviceMemory unit = DeviceMemory::defaults();
    DeviceOptions options;
    options.clearMemoriesOnWrite = clearOnWrite;
    Device device(options, flash, unit);
    device.reset(0);
    // Sync, address and access arrive together 10 ms after the reset, early enough for the
    // bootloader to take over.
    device.receive(hex("3020") + hex("55000020") + access, 10'000);
    const DeviceMemory before = DeviceMemory::defaults();
    for (int slot = 1; slot <= 4; ++slot) {
        const DeviceMemory::Slot expected =
            cleared ? DeviceMemory::Slot{QByteArray(), 5} : before.memories[slot];
        QCOMPARE(unit.memories[slot].text, expected.text);
        QCOMPARE(unit.memories[slot].repeat, expected.repeat);
    }
}

void TestEngine::bootWindowDecidesBetweenBootloaderAndApplication_data()
{
    QTest::addColumn<int>("atMs");
    QTest::addColumn<bool>("noBootloader");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<Device::Mode>("mode");

    QTest::newRow("sync inside the window")
        << 100 << false << hex("1410") << Device::Mode::Bootloader;
    // Past the window the sync bytes get no answer, but the application has not started yet
    // either, so the mode is Booting.
    QTest::newRow("sync after the window") << 600 << false << QByteArray() << Device::Mode::Booting;
    QTest::newRow("no bootloader") << 100 << true << QByteArray() << Device::Mode::Booting;
}

void TestEngine::bootWindowDecidesBetweenBootloaderAndApplication()
{
    QFETCH(int, atMs);
    QFETCH(bool, noBootloader);
    QFETCH(QByteArray, answer);
    QFETCH(Device::Mode, mode);

    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    DeviceMemory memory = DeviceMemory::defaults();
    DeviceOptions options;
    options.noBootloader = noBootloader;
    Device device(options, flash, memory);
    device.reset(0);
    QCOMPARE(joined(device.receive(hex("3020"), atMs * 1000)), answer);
    QCOMPARE(device.mode(), mode);
    // The application speaks only if the bootloader did not take over.
    const QByteArray later = joined(device.advance(800'000));
    QCOMPARE(later.isEmpty(), mode == Device::Mode::Bootloader);
}

void TestEngine::leavingTheBootloaderStartsTheApplication()
{
    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    DeviceMemory memory = DeviceMemory::defaults();
    Device device(DeviceOptions{}, flash, memory);
    device.reset(0);
    // Sync, enter and leave programming mode, each acknowledged on its own before the bootloader
    // gives up control.
    QCOMPARE(joined(device.receive(hex("3020"
                                       "5020"
                                       "5120"),
                                   10'000)),
             hex("1410"
                 "1410"
                 "1410"));
    QCOMPARE(device.mode(), Device::Mode::Booting);
    // The boot time of 800 ms counts from the leave command at 10 ms, not from the reset at 0.
    QCOMPARE(device.nextDeadline(), std::optional<qint64>(10'000 + 800'000));
    QCOMPARE(joined(device.advance(810'000)), QByteArray("DA10 v1.23 S/N : 50731 \r\n"));
    QCOMPARE(joined(device.receive("L\r\n", 900'000)), QByteArray("#L1\r\n"));
}

void TestEngine::resetNoiseLeadsTheIdentification_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("talking unit") << false << hex("F000") + "DA10 v1.23 S/N : 50731 \r\n";
    // A silent unit keeps back its identification, but the noise of the line still comes.
    QTest::newRow("silent unit") << true << hex("F000");
}

// After every reset, and only once per reset.
void TestEngine::resetNoiseLeadsTheIdentification()
{
    QFETCH(bool, silent);
    QFETCH(QByteArray, sent);

    QByteArray flash(Bootloader::FlashSize, char(0xFF));
    DeviceMemory memory = DeviceMemory::defaults();
    DeviceOptions options;
    options.silent = silent;
    options.resetNoise = hex("F000");
    Device device(options, flash, memory);
    for (int reset = 0; reset < 2; ++reset) {
        // The resets lie 2 s apart, so the first round is over, at 900 ms, before the second
        // begins.
        const qint64 at = reset * 2'000'000LL;
        device.reset(at);
        QCOMPARE(joined(device.advance(at + 800'000)), sent);
        QCOMPARE(joined(device.advance(at + 900'000)), QByteArray());
    }
}

QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
