// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace qzsim {

// The wire log: one line per read from or write to the line, and per event, flushed at once.
//
//   <ms> in <hex>      bytes that arrived from the port's user (ms since start, 3 decimals)
//   <ms> out <hex>     bytes the unit sent
//   <ms> ev <text>     an event: open, close, line <baud> <8N1|other>, bootloader, unplug
//
// <hex> is the bytes in upper-case hex without separators.
class WireLog {
public:
    bool open(const QString &path);
    QString error() const { return m_file.errorString(); }
    bool isOpen() const { return m_file.isOpen(); }

    void bytesIn(qint64 us, const QByteArray &bytes) { write(us, "in", bytes.toHex().toUpper()); }
    void bytesOut(qint64 us, const QByteArray &bytes) { write(us, "out", bytes.toHex().toUpper()); }
    void event(qint64 us, const QByteArray &text) { write(us, "ev", text); }

private:
    void write(qint64 us, const char *kind, const QByteArray &text);
    QFile m_file;
};

} // namespace qzsim
