// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace qzsim {

// The unit's serial bootloader: the STK500 version 1 subset that avrdude uses with
// "-c stk500v1" (signature read through STK_UNIVERSAL, answered as a classic ATmega bootloader
// does) and with "-c arduino" (STK_READ_SIGN). Flash is addressed in 16-bit words, as
// LOAD_ADDRESS gives it.
class Bootloader {
public:
    struct Faults {
        bool wrongSignature = false; // answers as an ATmega328 (1E 95 14), not a 328P
        bool dropWrites = false;     // acknowledges page writes but keeps the old flash
    };

    static constexpr int FlashSize = 32768;
    static constexpr int EepromSize = 1024;
    static constexpr int PageSize = 128;
    // Longest page a PROG_PAGE or READ_PAGE may name; longer ones are refused as noise.
    static constexpr int MaxBlock = 1024;

    Bootloader(QByteArray &flash, Faults faults) : m_flash(flash), m_faults(faults) {}

    // Forgets partial input and the address (the unit was reset).
    void reset();

    // Feeds bytes from the line; returns the bootloader's answer to every complete command.
    QByteArray receive(const QByteArray &bytes);

    // True once a well-formed command (ending in CRC_EOP) has been recognised since reset.
    bool spoken() const { return m_spoken; }
    // True once LEAVE_PROGMODE has been answered since reset: the unit restarts its
    // application.
    bool left() const { return m_left; }
    // A flash page has been stored since the last reset.
    bool flashWritten() const { return m_flashWritten; }

    QByteArray signature() const;

private:
    enum class Parse { Incomplete, Done };
    Parse parseOne(QByteArray &answer);
    qsizetype commandLength() const; // bytes before CRC_EOP; -1 unknown, 0 not yet known
    QByteArray execute(const QByteArray &command);
    QByteArray readPage(int length, char memory);
    void programPage(const QByteArray &data, char memory);
    char universal(const QByteArray &command) const;
    char parameter(quint8 which) const;

    QByteArray &m_flash;
    QByteArray m_eeprom = QByteArray(EepromSize, char(0xFF));
    Faults m_faults;
    QByteArray m_input;
    quint32 m_wordAddress = 0;
    bool m_spoken = false;
    bool m_left = false;
    bool m_flashWritten = false;
};

} // namespace qzsim
