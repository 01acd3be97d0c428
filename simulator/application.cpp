// SPDX-License-Identifier: GPL-3.0-or-later
#include "application.h"

#include "protocol/morse.h"

#include <cmath>
#include <optional>

namespace qzsim {

namespace {

// Refuses empty text, signs and blanks, so the number conversions that follow see at least one
// digit and nothing else.
bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A whole number of at most five digits, within [low, high].
std::optional<int> integerArgument(QByteArrayView text, int low, int high)
{
    // Checking the length first keeps the value far inside an int. Leading zeros count towards it:
    // "00007" gives 7, "000007" is refused.
    if (!isDigits(text) || text.size() > 5)
        return std::nullopt;
    const int value = text.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// A quantity as the console writes it: digits, optionally a "." or "," and more digits.
std::optional<double> quantityArgument(QByteArrayView text)
{
    qsizetype point = text.indexOf('.');
    if (point < 0)
        point = text.indexOf(',');
    const QByteArrayView whole = point < 0 ? text : text.first(point);
    const QByteArrayView fraction = point < 0 ? QByteArrayView() : text.sliced(point + 1);
    // Both sides of the point need digits, so "5." and ".5" are refused. A whole part beyond nine
    // digits is refused too, while a long fraction is merely cut to nine.
    if (!isDigits(whole) || whole.size() > 9 || (point >= 0 && !isDigits(fraction)))
        return std::nullopt;
    QByteArray plain = whole.toByteArray();
    if (point >= 0)
        plain += '.' + fraction.first(qMin<qsizetype>(fraction.size(), 9)).toByteArray();
    return plain.toDouble();
}

QByteArray record(char letter, const QByteArray &payload)
{
    // Starting from a QByteArray makes "+" append; a bare literal plus a char would be pointer
    // arithmetic.
    return QByteArray("#") + letter + payload + "\r\n";
}

Output answer(qint64 nowUs, char letter, const QByteArray &payload)
{
    return {nowUs, Output::Kind::Answer, record(letter, payload)};
}

} // namespace

// Slots not set here, 0 and 5 to 9, stay empty with a repeat of 0.
DeviceMemory DeviceMemory::defaults()
{
    DeviceMemory memory;
    memory.memories[1] = {"VVV DE QZ BEACON", 30};
    memory.memories[2] = {"CQ CQ TEST", 60};
    memory.memories[3] = {"QRV", 120};
    memory.memories[4] = {"TEST 73", 300};
    return memory;
}

// Clearing m_keyerFreeAtUs lets the next text start at once instead of queueing behind keying that
// was cut off. The device memory and the store fault stay as they are.
void Application::reset()
{
    m_line.clear();
    m_overlong = false;
    m_keyerFreeAtUs = 0;
    m_pendingEchoes.clear();
}

void Application::powerUp(qint64 nowUs)
{
    m_beacon.powerUp(nowUs, m_memory);
}

QList<Output> Application::advance(qint64 nowUs)
{
    QList<Output> echoes;
    for (const int slot : m_beacon.due(nowUs, m_memory)) {
        echoes += key(m_memory.memories[slot].text, m_memory.speed, nowUs);
        // Must follow key(), which has just moved m_keyerFreeAtUs to the end of this text. When
        // several slots are due, each queues behind the one before.
        m_beacon.keyed(slot, m_keyerFreeAtUs, m_memory);
    }
    return echoes;
}

// A line may arrive in pieces over several calls; m_line and m_overlong carry it between them.
// Either CR or LF ends a line, and the second of a CR LF pair finds m_line empty and does nothing.
QList<Output> Application::receive(const QByteArray &bytes, qint64 nowUs)
{
    QList<Output> outputs;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            if (!m_overlong && !m_line.isEmpty())
                outputs += handleLine(m_line, nowUs);
            m_line.clear();
            m_overlong = false;
        } else if (m_line.size() < MaxLine) {
            m_line += c;
        } else {
            m_overlong = true;
        }
    }
    return outputs;
}

// Needs a non-empty line, which receive() ensures, since the first byte is taken unchecked.
QList<Output> Application::handleLine(const QByteArray &line, qint64 nowUs)
{
    const char letter = line.front();
    const QByteArrayView args = QByteArrayView(line).sliced(1);
    DeviceMemory &m = m_memory;

    if (args.isEmpty()) {
        switch (letter) {
        case 'L':
            return {answer(nowUs, 'L', QByteArray::number(m.mode))};
        case 'M':
            return {answer(nowUs, 'M', QByteArray::number(m.tone))};
        case 'N':
            return {answer(nowUs, 'N', QByteArray::number(m.reverse))};
        case 'O':
            return {answer(nowUs, 'O', QByteArray::number(m.speed))};
        case 'T':
            return {answer(nowUs, 'T', {})};
        case 'Q':
            return {};
        }
        return {};
    }

    if (m_ignoresStores && (letter == 'C' || letter == 'F' || letter == 'G' || letter == 'H'))
        return {};
    switch (letter) {
    case 'J':
        if (const auto slot = integerArgument(args, 0, 9))
            return {answer(nowUs, 'J', QByteArray::number(*slot) + m.memories[*slot].text)};
        return {};
    // The blank keeps the slot apart from the repeat, as in "#K1 30". "J" needs none because its
    // slot is always one digit.
    case 'K':
        if (const auto slot = integerArgument(args, 0, 9))
            return {answer(nowUs, 'K',
                           QByteArray::number(*slot) + ' ' +
                               QByteArray::number(m.memories[*slot].repeat))};
        return {};
    case 'P':
        if (const auto slot = integerArgument(args, 0, 9))
            return key(m.memories[*slot].text, m.speed, nowUs);
        return {};
    case 'H':
        if (const auto flag = integerArgument(args, 0, 1))
            m.reverse = *flag;
        return {};
    case 'G':
        if (const auto mode = integerArgument(args, 1, 5))
            m.mode = *mode;
        return {};
    case 'F':
        if (const auto tone = quantityArgument(args); tone && *tone >= 1 && *tone < 65536)
            m.tone = int(std::lround(*tone));
        return {};
    case 'C': {
        // C<slot> <repeat> <text>; the text runs to the line end and may hold blanks.
        const qsizetype first = args.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : args.indexOf(' ', first + 1);
        if (second < 0)
            return {};
        const auto slot = integerArgument(args.first(first), 0, 9);
        const auto repeat = integerArgument(args.sliced(first + 1, second - first - 1), 0, 65535);
        if (!slot || !repeat)
            return {};
        m.memories[*slot] = {args.sliced(second + 1)
                                 .first(qMin<qsizetype>(args.size() - second - 1, MaxSlotText))
                                 .toByteArray(),
                             *repeat};
        // Comes after the slot is written, because the beacon is handed the memory with its new
        // content.
        m_beacon.stored(*slot, nowUs, m);
        return {};
    }
    case 'R': {
        const qsizetype blank = args.indexOf(' ');
        if (blank < 0)
            return {};
        const auto wpm = quantityArgument(args.first(blank));
        if (!wpm || *wpm <= 0)
            return {};
        return key(args.sliced(blank + 1).toByteArray(), *wpm, nowUs);
    }
    }
    return {};
}

QList<Output> Application::key(const QByteArray &text, double wpm, qint64 nowUs)
{
    // The floor of 1 keeps time advancing when a large speedup would divide the unit down to zero.
    const qint64 unit = qMax<qint64>(1, vesk::morse::unitMicroseconds(wpm) / m_keyingSpeedup);
    // Due times ascend, so dropping from the front is enough to leave only the characters still
    // waiting.
    while (!m_pendingEchoes.empty() && m_pendingEchoes.front() <= nowUs)
        m_pendingEchoes.pop_front();
    qint64 at = qMax(nowUs, m_keyerFreeAtUs);
    QList<Output> echoes;
    for (char c : text) {
        if (!vesk::morse::isKeyable(c) || m_pendingEchoes.size() >= MaxKeyerBacklog)
            continue;
        // The echo falls before the gap: with a unit of 60000 us, a 5-unit character starting at 0
        // echoes at 300000. Skipped characters take no time.
        at += vesk::morse::characterUnits(c) * unit;
        const char keyed = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        echoes.append({at, Output::Kind::Echo, record('W', QByteArray(1, keyed))});
        m_pendingEchoes.push_back(at);
        at += vesk::morse::GapUnits * unit;
    }
    // Includes the gap after the last character, so a following text keeps its distance.
    m_keyerFreeAtUs = at;
    return echoes;
}

} // namespace qzsim
