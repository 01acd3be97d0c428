// SPDX-License-Identifier: GPL-3.0-or-later
#include "serialportcontract.h"

#include "state/delay.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

using namespace vesk;

namespace {

// Holds the cases that every port has to pass, written against the virtual functions by which a
// derived test plays the units. Each case takes a fresh port from makePort(), opens it, then lets
// the unit speak or vanish and checks reads, writes and signals. Waiting is done with QTest's
// functions, which run the event loop, since the port's signals could not arrive in a blocked
// thread. This limit bounds most of those waits, so a silent unit fails a case instead of hanging
// it.
constexpr int WaitMs = 10000;

// The unit's answer to Request has come when a whole "#J" record is in.
bool hasAnswer(const QByteArray &read)
{
    const qsizetype record = read.indexOf("#J");
    // The line end is searched from the record's start, so the CR LF of a greeting before it does
    // not count as the end of the answer.
    return record >= 0 && read.indexOf("\r\n", record) > record;
}

QByteArray readAnswer(SerialPort &port)
{
    QByteArray read;
    const QDeadlineTimer deadline(WaitMs);
    while (!hasAnswer(read) && !deadline.hasExpired()) {
        QTest::qWait(20);
        read += port.readInput();
    }
    // After a timeout this is whatever has come so far, so callers check it with hasAnswer()
    // again.
    return read;
}

} // namespace

// Can return more than want, since the last read is not trimmed, and less after the timeout;
// comparing the result with the expected bytes catches both.
QByteArray readUntil(SerialPort &port, qsizetype want)
{
    QByteArray read;
    const QDeadlineTimer deadline(WaitMs);
    while (read.size() < want && !deadline.hasExpired()) {
        QTest::qWait(20);
        read += port.readInput();
    }
    return read;
}

void SerialPortContract::openErrors_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("error");
    for (const auto &[name, error] : failures())
        QTest::newRow(name.constData()) << name << error;
}

void SerialPortContract::openErrors()
{
    QFETCH(QByteArray, name);
    QFETCH(int, error);
    const auto port = makePort();
    // Comes after makePort(), which sets the units up afresh.
    const int comPort = setUpFailure(name);
    QVERIFY(!port->open(comPort));
    QVERIFY(!port->isOpen());
    QCOMPARE(port->openError(), error);
    QVERIFY(!port->openErrorText().isEmpty());
    QVERIFY(!port->write("L\r\n"));
}

void SerialPortContract::writesWholeLineAndReadsWhatArrived()
{
    const auto port = makePort();
    // Connected before the port opens, so that an arrival during the opening is counted too.
    QSignalSpy events(port.get(), &SerialPort::portEvent);
    QVERIFY2(port->open(unitPort()), qPrintable(port->openErrorText())); // no modem lines: fine
    QVERIFY(port->open(unitPort())); // already open: nothing happens
    greet();
    QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), WaitMs);
    QCOMPARE(events.first().first().toInt(), portevent::Arrival);
    QCOMPARE(port->commEvent(), portevent::Arrival);
    port->setInputLength(256);
    QCOMPARE(readUntil(*port, greeting().size()), greeting());
    // The greeting was taken whole, and a further read neither repeats it nor waits for more.
    QCOMPARE(port->readInput(), QByteArray());

    // The unit answers only a whole line that arrived as it was written.
    QVERIFY(port->write(Request));
    QVERIFY2(hasAnswer(readAnswer(*port)), "no answer to the request");
    QVERIFY(port->isOpen());
}

void SerialPortContract::readTakesAtMostInputLengthAndRaisesAgainForTheRest()
{
    const auto port = makePort();
    QVERIFY(port->open(unitPort()));
    QByteArray read;
    int events = 0;
    connect(port.get(), &SerialPort::portEvent, this, [&] {
        ++events;
        port->setInputLength(4);
        const QByteArray piece = port->readInput();
        // A failed check leaves only this handler, but the case is already marked as failed.
        QVERIFY(piece.size() <= 4);
        read += piece;
    });
    greet();
    QTRY_COMPARE_WITH_TIMEOUT(read, greeting(), WaitMs);
    // Pieces of at most 4 bytes set a lower bound on the events: 10 bytes need 3 reads, and the
    // check asks for at least 10 / 4 = 2.
    QVERIFY(events >= int(greeting().size() / 4));
    QCOMPARE(port->bytesWaiting(), 0);
}

void SerialPortContract::arrivalDuringAWaitingHandlerRaisesANestedEvent()
{
    const auto port = makePort();
    QVERIFY(port->open(unitPort()));
    WaitTimer wait;
    int depth = 0, deepest = 0;
    bool asked = false;
    QList<QByteArray> reads;
    connect(port.get(), &SerialPort::portEvent, this, [&] {
        deepest = qMax(deepest, ++depth);
        if (!asked) {
            // Set before writing, so that a nested call of this handler does not send the request
            // again.
            asked = true;
            QVERIFY(port->write(Request)); // its answer arrives during this wait
        }
        // The outer call waits here while the answer arrives and raises the nested call. That one
        // finishes first and reads the greeting and the answer together, so the outer read,
        // appended last, is empty.
        wait.Delay(300);
        reads.append(port->readInput());
        --depth;
    });
    greet();
    QTRY_VERIFY_WITH_TIMEOUT(depth == 0 && hasAnswer(reads.join()), WaitMs);
    QVERIFY(deepest >= 2);
    QVERIFY(reads.join().startsWith(greeting()));
    QCOMPARE(reads.last(), QByteArray()); // the nested call read everything
}

void SerialPortContract::vanishedDeviceClosesOnceWithoutFlood()
{
    const auto port = makePort();
    QSignalSpy lost(port.get(), &SerialPort::lost);
    QVERIFY2(port->open(vanishingPort()), qPrintable(port->openErrorText()));
    unplug();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, WaitMs);
    QVERIFY(!port->isOpen());
    QVERIFY(!lost.first().first().toString().isEmpty());
    // The check above passes at the first notice, so this further wait is what would reveal
    // repeated ones.
    QTest::qWait(300);
    QCOMPARE(lost.size(), 1);
    QVERIFY(!port->write("T\r\n"));
}

// The write fails with the port closed, and the notice comes from the event queue after the
// write has returned.
void SerialPortContract::writeToVanishedDeviceFailsAndReportsTheLossQueued()
{
    const auto port = makePort();
    QSignalSpy lost(port.get(), &SerialPort::lost);
    QVERIFY2(port->open(vanishingOnWritePort()), qPrintable(port->openErrorText()));
    unplugUnseen();

    QVERIFY(!port->write("T\r\n"));
    QVERIFY(!port->isOpen());
    // No event loop has run since the write, so a notice sent from inside write() would already
    // show here. The next line runs the loop and lets the queued one through.
    QCOMPARE(lost.size(), 0);
    QTRY_COMPARE(lost.size(), 1);
    QTest::qWait(100);
    QCOMPARE(lost.size(), 1);
}

void SerialPortContract::closeAndReopenSamePort()
{
    const auto port = makePort();
    QVERIFY(port->open(unitPort()));
    port->close();
    // A second close must do no harm.
    port->close();
    QVERIFY(!port->isOpen());
    QVERIFY(!port->write("T\r\n"));
    QVERIFY(othersMayOpen(unitPort())); // free for another program while closed
    // Takes no number: the port has to remember which one it had open.
    QVERIFY(port->reopen());
    greet();
    QCOMPARE(readUntil(*port, greeting().size()), greeting()); // opening reset the unit
    QVERIFY(port->write(Request));
    QVERIFY(hasAnswer(readAnswer(*port)));
    QCOMPARE(port->deviceName(unitPort()), unitDevice());
}
