// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A board with an ATmega328P that runs Arduino's ATmegaBOOT, emulated by avrbridge as a child
// process for one test; its serial port is a pseudo-terminal. Opening the port resets the chip.
//
//   AvrBoard board;
//   QVERIFY2(board.start(), qPrintable(board.error()));
//   ... avrdude or vesk-cli on board.slavePath() ...
//   board.stop(); // the port goes away at once, as when the plug is pulled
//   QCOMPARE(board.flash().left(4), ...);
//
// The chip's flash lives in a file of the fixture's own folder: it starts erased (with the
// bootloader in its boot section) and is kept across stop() and start(), as a board keeps it
// across unplugging. The destructor stops the board.
class AvrBoard {
public:
    AvrBoard() = default;
    ~AvrBoard();
    AvrBoard(const AvrBoard &) = delete;
    AvrBoard &operator=(const AvrBoard &) = delete;

    // What this build lacks for the board (simavr, the AVR compiler, ATmegaBOOT); empty when
    // nothing is missing.
    static QString missing();
    // ATmegaBOOT's image, as Arduino ships it.
    static QString bootloaderPath();
    // An application image for the board: once the bootloader starts it, it identifies itself
    // as a DA10 with firmware 1.30 and answers the parameter requests.
    static QString applicationPath();

    // Powers the board on and waits for its port. False, with error(), when it did not start.
    bool start(int timeoutMs = 10000);
    QString error() const { return m_error; }
    QString slavePath() const { return m_slavePath; }

    // Pulls the plug and waits until the flash is kept. Returns avrbridge's exit code, -1 when
    // it crashed or had to be killed.
    int stop(int timeoutMs = 10000);

    // The whole flash as the board kept it when it was last stopped.
    QByteArray flash() const;
    // What avrbridge reported (opens, resets, line settings that did not match).
    QByteArray messages() const { return m_messages; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_slavePath;
    QString m_error;
    QByteArray m_messages;
};
