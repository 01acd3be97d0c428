// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/intelhex.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace vesk::test {

// One Intel HEX data record (type 00) with its checksum.
inline QByteArray hexRecord(int address, const QByteArray &bytes, int type = 0)
{
    QByteArray raw;
    raw.append(char(bytes.size()));
    raw.append(char((address >> 8) & 0xFF));
    raw.append(char(address & 0xFF));
    raw.append(char(type));
    raw.append(bytes);
    int sum = 0;
    for (char c : raw)
        sum += quint8(c);
    raw.append(char((-sum) & 0xFF));
    return ':' + raw.toHex().toUpper() + '\n';
}

inline QByteArray hexEnd()
{
    return QByteArrayLiteral(":00000001FF\n");
}

// A small, valid firmware image: 32 bytes at address 0.
inline QByteArray smallFirmware()
{
    return hexRecord(0, QByteArray::fromHex("0C9434000C9446000C9446000C944600")) +
           hexRecord(16, QByteArray::fromHex("0C9446000C9446000C9446000C944600")) + hexEnd();
}

inline bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A whole flash of recognisable bytes; seed tells images apart.
inline QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return bytes;
}

// The flash of size bytes that an Intel HEX text describes: unwritten bytes read as erased
// (0xFF). Empty when the text is no valid image of that size.
inline QByteArray flashOf(const QByteArray &hex, int size = 32 * 1024)
{
    const std::optional<HexImage> image = parseIntelHex(hex, size);
    if (!image)
        return {};
    QByteArray flash(size, '\xFF');
    for (qsizetype i = 0; i < image->data.size(); ++i) {
        if (image->written.at(i))
            flash[i] = image->data.at(i);
    }
    return flash;
}

} // namespace vesk::test
