/*
 * Builds Intel HEX text record by record and reads and writes whole files for the firmware tests;
 * smallFirmware() shows the order, data records first and hexEnd() last.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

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
    // The checksum brings the sum of all bytes to 0 modulo 256: the end record's 00 00 00 01 add
    // up to 1, which gives FF.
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

// An empty result may also mean that the file could not be opened.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vesk::test
