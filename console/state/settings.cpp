// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/settings.h"

#include "state/numeric.h"

#include <QBuffer>
#include <QFile>

namespace vesk {

namespace {

constexpr int FirstPortCharacter = 9; // line 1's first nine characters are skipped unread
constexpr int PortCharacters = 50;
constexpr int LineCount = 5;
constexpr qint64 ChunkSize = 4096;

// Follows the file's first five lines byte by byte and takes the two numbers from them.
class SettingsScanner {
public:
    // Offers the next byte; false once nothing further can change the result.
    bool feed(char byte)
    {
        const QChar c = QChar::fromLatin1(byte);
        if (m_afterCr) {
            m_afterCr = false;
            if (c == u'\n')
                return true; // belongs to the line end
        }
        if (c == u'\r') {
            endLine();
            return m_line <= LineCount;
        }
        m_lineStarted = true;
        if (m_line == 1)
            takePortCharacter(c);
        else if (m_line == LineCount && !m_baud.feed(c))
            return false; // the baud rate's number is complete
        m_column++;
        return true;
    }

    // The result once the input has ended (or feed() returned false).
    std::optional<Settings> result() const
    {
        const bool fifthLinePresent = m_line > LineCount || (m_line == LineCount && m_lineStarted);
        if (!fifthLinePresent)
            return std::nullopt;
        const auto port = toInteger(m_port.value());
        const auto baud = toLong(m_baud.value());
        if (!port || !baud)
            return std::nullopt;
        return Settings{*port, *baud};
    }

private:
    void takePortCharacter(QChar c)
    {
        if (m_column >= FirstPortCharacter && m_column < FirstPortCharacter + PortCharacters)
            m_port.feed(c);
    }

    void endLine()
    {
        m_line++;
        m_column = 0;
        m_lineStarted = false;
        m_afterCr = true;
    }

    int m_line = 1;
    qint64 m_column = 0;
    bool m_lineStarted = false;
    bool m_afterCr = false;
    NumberReader m_port;
    NumberReader m_baud;
};

} // namespace

Settings readSettings(QIODevice &device)
{
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly))
        return {};
    if (!device.isReadable())
        return {};
    SettingsScanner scanner;
    char chunk[ChunkSize];
    for (;;) {
        const qint64 count = device.read(chunk, ChunkSize);
        if (count < 0)
            return {};
        if (count == 0)
            break;
        for (qint64 i = 0; i < count; ++i) {
            if (!scanner.feed(chunk[i]))
                return scanner.result().value_or(Settings{});
        }
    }
    return scanner.result().value_or(Settings{});
}

Settings readSettings(const QByteArray &content)
{
    QByteArray copy = content;
    QBuffer buffer(&copy);
    return readSettings(buffer);
}

Settings readSettingsFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readSettings(file);
}

} // namespace vesk
