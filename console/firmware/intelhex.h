// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

// An Intel HEX image, as avrdude reads and writes it for the flash memory.
struct HexImage {
    QByteArray data;    // bytes from address 0 up to the highest address written
    QByteArray written; // one byte per address in data: 1 where a record wrote it
};

struct HexError {
    int line = 0;   // 1-based line of the fault, 0 when not tied to a line
    QString reason; // plain words, for the user
};

// Parses Intel HEX text (record types 00, 01, 02, 04; 03 and 05 are accepted and ignored).
// Fails on a malformed line, a bad checksum, a missing end record or a data record that ends
// past maxSize, one without data included (it ends where it starts). A record without data
// writes nothing. avrdude draws both lines there too, so a file reads here as avrdude writes it.
std::optional<HexImage> parseIntelHex(const QByteArray &text, int maxSize,
                                      HexError *error = nullptr);

// Intel HEX text of data (16 bytes a record, extended addresses as needed, end record).
QByteArray toIntelHex(const QByteArray &data);

} // namespace vesk
