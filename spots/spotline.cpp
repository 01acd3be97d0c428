// SPDX-License-Identifier: GPL-3.0-or-later
#include "spotline.h"

#include <QList>

namespace vesk::spots {

namespace {

// Turns one line of a cluster feed into a Spot, and brings callsigns to a common form for
// comparison. parseSpotLine() trims the line, splits it at the first colon and at blanks, and
// passes the fields to small checkers that return nothing for a bad value; one bad field rejects
// the whole line. The pieces are views into the caller's bytes, and text is copied only once every
// check has passed, apart from the type's words. sameCall() compares two calls as matchedCall()
// reduces them.
bool isUpperOrDigit(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// 3 to 20 characters of A-Z, 0-9 and those of extra, with a letter and a digit among them.
bool isStation(QByteArrayView text, QByteArrayView extra)
{
    if (text.size() < 3 || text.size() > 20)
        return false;
    bool letter = false, digit = false;
    for (const char c : text) {
        letter = letter || (c >= 'A' && c <= 'Z');
        digit = digit || isDigit(c);
        if (!isUpperOrDigit(c) && !extra.contains(c))
            return false;
    }
    // "BEACON" fails for want of a digit. "KM3T-2" passes only when extra contains "-".
    return letter && digit;
}

// A whole number of at most two digits, with a minus sign when signed is allowed.
std::optional<int> smallNumber(QByteArrayView text, bool allowSign)
{
    // "-7" gives -7 when a sign is allowed; otherwise the "-" stays among the digits and fails the
    // check. "100" and "+5" give nothing.
    const bool negative = allowSign && text.startsWith('-');
    const QByteArrayView digits = negative ? text.sliced(1) : text;
    if (digits.isEmpty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    const int value = digits.toInt();
    return negative ? -value : value;
}

// kHz as digits with at most three decimals, from 1 kHz to 300 GHz.
std::optional<double> frequency(QByteArrayView text)
{
    const qsizetype point = text.indexOf('.');
    const QByteArrayView whole = point < 0 ? text : text.first(point);
    const QByteArrayView fraction = point < 0 ? QByteArrayView() : text.sliced(point + 1);
    // "28263.9" splits into "28263" and "9", and "28263" alone is fine. "28263." fails for its
    // empty fraction, and "1.2.3" because the second point is no digit.
    if (whole.isEmpty() || whole.size() > 9 || (point >= 0 && fraction.isEmpty()) ||
        fraction.size() > 3 || !std::all_of(whole.begin(), whole.end(), isDigit) ||
        !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    const double kHz = text.toByteArray().toDouble(); // always "." as the point
    if (kHz < 1 || kHz > 300e6)
        return std::nullopt;
    return kHz;
}

// HHMMZ as the number HHMM.
std::optional<int> timeOfDay(QByteArrayView text)
{
    // The length is tested first, which makes text[4] and the four digits valid to read.
    if (text.size() != 5 || text[4] != 'Z' || !std::all_of(text.begin(), text.begin() + 4, isDigit))
        return std::nullopt;
    // "2259Z" gives 2259, with 22 as the hour and 59 as the minute. "2360Z" fails on its minutes,
    // and "0005Z" gives 5, without the leading zeros.
    const int hhmm = text.first(4).toInt();
    if (hhmm / 100 > 23 || hhmm % 100 > 59)
        return std::nullopt;
    return hhmm;
}

// Runs of spaces and tabs count as one separator, so no word is empty. The words are valid only as
// long as the bytes behind text.
QList<QByteArrayView> words(QByteArrayView text)
{
    QList<QByteArrayView> found;
    qsizetype at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        qsizetype end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t')
            ++end;
        if (end > at)
            found.append(text.sliced(at, end - at));
        at = end;
    }
    return found;
}

} // namespace

std::optional<Spot> parseSpotLine(QByteArrayView line)
{
    if (line.size() > MaxSpotLineBytes)
        return std::nullopt;
    // Line ends of either order, and the bells a node may end a spot with.
    while (!line.isEmpty() && uchar(line.back()) <= ' ')
        line.chop(1);
    while (!line.isEmpty() && (line.front() == '\r' || line.front() == '\n'))
        line = line.sliced(1);
    if (!line.startsWith("DX de "))
        return std::nullopt;
    const qsizetype colon = line.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    // The prefix is 6 bytes long and holds no colon, so colon - 6 is never negative. In "DX de
    // KM3T-2-#:" the colon is at 14, which gives the 8 bytes "KM3T-2-#" and then "KM3T-2".
    QByteArrayView spotter = line.sliced(6, colon - 6).trimmed();
    if (spotter.endsWith("-#"))
        spotter.chop(2);
    // Frequency, call, mode, "N dB", "N WPM", the type's words, the time.
    const QList<QByteArrayView> fields = words(line.sliced(colon + 1));
    // Eight fields are the least: seven up to "WPM", and the time. The size is tested before
    // fields[4] and fields[6] are read.
    if (!isStation(spotter, "/-") || fields.size() < 8 || fields[4] != "dB" || fields[6] != "WPM")
        return std::nullopt;
    Spot spot;
    const auto kHz = frequency(fields[0]);
    const auto snr = smallNumber(fields[3], true);
    const auto wpm = smallNumber(fields[5], false);
    const auto hhmm = timeOfDay(fields.last());
    const QByteArrayView mode = fields[2];
    // The call may contain "/" but not "-", unlike the spotter. smallNumber() lets 0 through, so
    // the speed needs its own lower bound.
    if (!kHz || !isStation(fields[1], "/") || mode.size() > 8 ||
        !std::all_of(mode.begin(), mode.end(), isUpperOrDigit) || !snr || !wpm || *wpm < 1 || !hhmm)
        return std::nullopt;
    QStringList type;
    // Everything between "WPM" and the time is the type: "NCDXF B" is two fields, joined again
    // below. With just eight fields the loop does not run and the type is empty.
    for (qsizetype i = 7; i + 1 < fields.size(); ++i) {
        if (!std::all_of(fields[i].begin(), fields[i].end(), isUpperOrDigit))
            return std::nullopt;
        type.append(QString::fromLatin1(fields[i]));
    }
    spot.spotter = QString::fromLatin1(spotter);
    spot.kHz = *kHz;
    spot.call = QString::fromLatin1(fields[1]);
    spot.mode = QString::fromLatin1(mode);
    spot.snrDb = *snr;
    spot.wpm = *wpm;
    spot.type = type.join(u' ');
    spot.hhmm = *hhmm;
    return spot;
}

QString matchedCall(QStringView call)
{
    // Capitals come first, so that "/b" is cut too: "ab8z/b" becomes "AB8Z".
    QString upper = call.toString().toUpper();
    if (upper.endsWith(QLatin1String("/B")))
        upper.chop(2);
    return upper;
}

bool sameCall(QStringView spotted, QStringView beacon)
{
    // Without the test for an empty beacon, an empty spotted call would match a unit that has no
    // call.
    return !beacon.isEmpty() && matchedCall(spotted) == matchedCall(beacon);
}

bool isCallsign(QStringView text)
{
    // isStation() accepts capitals only, so "ab8z" passes because it is raised first.
    return isStation(text.toString().toUpper().toLatin1(), "/");
}

} // namespace vesk::spots
