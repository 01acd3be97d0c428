// SPDX-License-Identifier: GPL-3.0-or-later
#include "bootloader.h"

namespace qzsim {

namespace stk {
constexpr quint8 Ok = 0x10;
constexpr quint8 InSync = 0x14;
constexpr quint8 NoSync = 0x15;
constexpr quint8 Unknown = 0x12;
// Closes each command; parseOne() looks for it right after the length that commandLength() gives.
constexpr quint8 CrcEop = 0x20;

constexpr quint8 GetSync = 0x30;
constexpr quint8 GetSignOn = 0x31;
constexpr quint8 SetParameter = 0x40;
constexpr quint8 GetParameter = 0x41;
constexpr quint8 SetDevice = 0x42;
constexpr quint8 SetDeviceExt = 0x45;
constexpr quint8 EnterProgmode = 0x50;
constexpr quint8 LeaveProgmode = 0x51;
constexpr quint8 ChipErase = 0x52;
constexpr quint8 LoadAddress = 0x55;
constexpr quint8 Universal = 0x56;
constexpr quint8 ProgPage = 0x64;
constexpr quint8 ReadPage = 0x74;
constexpr quint8 ReadSign = 0x75;
} // namespace stk

namespace {

QByteArray bytes(std::initializer_list<quint8> list)
{
    QByteArray out;
    for (quint8 b : list)
        out += char(b);
    return out;
}

// Goes through quint8 because char may be signed: 0x95 would turn negative and spoil comparisons
// and shifts.
quint8 at(const QByteArray &data, qsizetype i)
{
    return quint8(data.at(i));
}

} // namespace

// Flash and EEPROM contents survive; only the protocol state is cleared.
void Bootloader::reset()
{
    m_input.clear();
    m_wordAddress = 0;
    m_spoken = false;
    m_left = false;
    m_flashWritten = false;
}

QByteArray Bootloader::signature() const
{
    return m_faults.wrongSignature ? bytes({0x1E, 0x95, 0x14}) : bytes({0x1E, 0x95, 0x0F});
}

QByteArray Bootloader::receive(const QByteArray &data)
{
    m_input += data;
    QByteArray answer;
    // Each Done removes at least one byte, so the loop ends. An incomplete command stays in
    // m_input for the next call.
    while (!m_input.isEmpty() && parseOne(answer) == Parse::Done) {
    }
    return answer;
}

qsizetype Bootloader::commandLength() const
{
    switch (at(m_input, 0)) {
    case stk::GetSync:
    case stk::GetSignOn:
    case stk::EnterProgmode:
    case stk::LeaveProgmode:
    case stk::ChipErase:
    case stk::ReadSign:
        return 1;
    case stk::GetParameter:
        return 2;
    case stk::SetParameter:
    case stk::LoadAddress:
        return 3;
    case stk::Universal:
        return 5;
    case stk::SetDevice:
        return 21;
    // A count of 5 gives 6 bytes. A count of 0 is taken as 1, since the count byte itself is
    // there.
    case stk::SetDeviceExt:
        // The byte after the command counts itself and the parameters that follow it.
        return m_input.size() < 2 ? 0 : 1 + qMax<qsizetype>(1, at(m_input, 1));
    case stk::ReadPage:
    case stk::ProgPage: {
        if (m_input.size() < 3)
            return 0;
        const int length = at(m_input, 1) << 8 | at(m_input, 2);
        // Without this limit, a stray byte read as a page command could hold the parser waiting
        // for up to 65535 data bytes.
        if (length > MaxBlock)
            return -1;
        // The four bytes are command, two of length and memory type. Programming 128 bytes thus
        // gives 132, with CRC_EOP after them.
        return at(m_input, 0) == stk::ReadPage ? 4 : 4 + length;
    }
    }
    return -1;
}

Bootloader::Parse Bootloader::parseOne(QByteArray &answer)
{
    const qsizetype length = commandLength();
    // An unknown command needs a second byte as well, to tell a framed command from noise.
    if (length == 0 || (length > 0 && m_input.size() < length + 1) ||
        (length < 0 && m_input.size() < 2))
        return Parse::Incomplete;
    if (length < 0) {
        // Not a command this bootloader knows: report it when it is properly framed,
        // otherwise treat the byte as line noise.
        const bool framed = at(m_input, 1) == stk::CrcEop;
        answer += framed ? bytes({stk::InSync, stk::Unknown}) : bytes({stk::NoSync});
        m_input.remove(0, framed ? 2 : 1);
        return Parse::Done;
    }
    if (at(m_input, length) != stk::CrcEop) {
        answer += bytes({stk::NoSync});
        // Only one byte is dropped, so a command starting inside the rejected bytes is still
        // found: 30 30 20 answers NoSync for the first 30, then InSync and Ok for 30 20.
        m_input.remove(0, 1);
        return Parse::Done;
    }
    const QByteArray command = m_input.first(length);
    m_input.remove(0, length + 1);
    // Set only here, so noise and framed unknown commands do not count as speech.
    m_spoken = true;
    answer += char(stk::InSync) + execute(command) + char(stk::Ok);
    return Parse::Done;
}

// Runs only on commands of full length, so the fixed indices are in range. Commands without a
// case, such as ChipErase, change nothing and return no data, yet parseOne() still acknowledges
// them.
QByteArray Bootloader::execute(const QByteArray &command)
{
    switch (at(command, 0)) {
    case stk::GetSignOn:
        return "AVR STK";
    case stk::GetParameter:
        return QByteArray(1, parameter(at(command, 1)));
    case stk::LeaveProgmode:
        // Only a flag: the answer is still completed, and the owner restarts the unit afterwards.
        m_left = true;
        return {};
    case stk::LoadAddress:
        // Low byte first, unlike the page lengths, which come high byte first.
        m_wordAddress = quint32(at(command, 1) | at(command, 2) << 8);
        return {};
    case stk::Universal:
        return QByteArray(1, universal(command));
    case stk::ReadSign:
        return signature();
    case stk::ReadPage:
        return readPage(at(command, 1) << 8 | at(command, 2), char(at(command, 3)));
    case stk::ProgPage:
        programPage(command.sliced(4), char(at(command, 3)));
        return {};
    }
    return {};
}

char Bootloader::parameter(quint8 which) const
{
    switch (which) {
    case 0x80: // hardware version
        return 2;
    case 0x81: // software major
        return 1;
    case 0x82: // software minor
        return 16;
    }
    return 3;
}

char Bootloader::universal(const QByteArray &command) const
{
    // Read Signature Byte: 30 00 <index> 00.
    if (at(command, 1) == 0x30 && at(command, 3) < 3)
        return signature().at(at(command, 3));
    return 0;
}

QByteArray Bootloader::readPage(int length, char memory)
{
    const bool flash = memory == 'F';
    const QByteArray &source = flash ? m_flash : m_eeprom;
    // Word address 0x40 is byte 0x80 in flash; for other memory types the address is used as it
    // stands.
    const qint64 start = flash ? qint64(m_wordAddress) * 2 : m_wordAddress;
    // Prefilled with 0xFF, so the part of a page beyond the end of the memory reads as erased.
    QByteArray page(length, char(0xFF));
    for (int i = 0; i < length; ++i)
        if (start + i < source.size())
            page[i] = source.at(start + i);
    return page;
}

void Bootloader::programPage(const QByteArray &data, char memory)
{
    // Returns before m_flashWritten is set, so a dropped write does not show as a flash write,
    // though the host gets its Ok.
    if (m_faults.dropWrites)
        return;
    const bool flash = memory == 'F';
    m_flashWritten = m_flashWritten || flash;
    QByteArray &target = flash ? m_flash : m_eeprom;
    const qint64 start = flash ? qint64(m_wordAddress) * 2 : m_wordAddress;
    // Bytes past the end are discarded, so the target never grows.
    for (qsizetype i = 0; i < data.size(); ++i)
        if (start + i < target.size())
            target[start + i] = data.at(i);
}

} // namespace qzsim
