// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vesk::spots {

// Longest line a spot feed may send; a longer one is no spot and is dropped unread.
inline constexpr int MaxSpotLineBytes = 256;

// One spot of a DX cluster node or a skimmer's feed, as in
//   DX de KM3T-2-#:  28263.9  AB8Z/B       CW    15 dB  18 WPM  BEACON     2259Z
// The skimmer's "-#" mark is taken off the spotter.
struct Spot {
    QString spotter; // "KM3T-2"
    double kHz = 0;  // 28263.9
    QString call;    // "AB8Z/B", in capitals
    QString mode;    // "CW"
    int snrDb = 0;   // 15
    int wpm = 0;     // 18
    QString type;    // "BEACON", "NCDXF B", "CQ"; empty when the line names none
    int hhmm = 0;    // 2259: the spotter's UTC time of day
    friend bool operator==(const Spot &, const Spot &) = default;
};

// The spot a line holds (its line end, of either order, and bells at its end cut off or not,
// "\r" in front of it too). Nothing for every
// other line: a banner, a prompt, an announcement, a spot without a skimmer's signal report,
// a line over MaxSpotLineBytes, or a spot whose fields are out of range: a spotter or a call
// that is not a callsign (3 to 20 of A-Z 0-9 and "/", with a letter and a digit), a frequency
// outside 1 kHz to 300 GHz, a signal report outside -99 to 99 dB, a speed outside 1 to 99 WPM,
// a time that is not HHMMZ. The decimal point is always ".".
std::optional<Spot> parseSpotLine(QByteArrayView line);

// A callsign as spots are matched on: in capitals, without a trailing "/B" (the beacon mark
// a skimmer may or may not add).
QString matchedCall(QStringView call);
// Whether a spot of spotted counts for a beacon whose call is beacon.
bool sameCall(QStringView spotted, QStringView beacon);
// Whether text is a callsign as above (3 to 20 of A-Z a-z 0-9 and "/", a letter and a digit).
bool isCallsign(QStringView text);

} // namespace vesk::spots
