// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace vesk::fleet {

// The topics of a site (all under vesk/SITE/):
//   status                     "online" retained; "offline" as the site's last will
//   UNIT/state                 retained: the unit's identity, connection and keying state
//   UNIT/memories              retained: the four memories
//   UNIT/config                retained: output mode, knob direction, tone
//   UNIT/day                   retained: the unit's last 24 hours (dayPayload), at most every
//                              DayEveryMs and when it changed
//   UNIT/echo                  what the unit keys, batched, not retained
//   UNIT/log                   each message the unit keyed, not retained
//   UNIT/heard                 each spot of the unit's call (with --spots), not retained
//   UNIT/set/ACTION[/M]        commands (with --mqtt-commands); answered on UNIT/result
// UNIT is the unit's serial number made a topic level, so a unit keeps its topics on any port.
inline constexpr const char *TopicRoot = "vesk";
QByteArray siteTopic(const QString &site, const char *leaf);
QByteArray unitTopic(const QString &site, const QString &unit, const char *leaf);
// The serial number as a topic level; empty when the unit has not said it yet.
QString unitLevel(const QString &serial);

// What a site tells of one unit.
struct UnitReport {
    QString port; // "COM3"
    int number = 0;
    QString model, serial, firmware;
    QString connection;  // "connected", "waiting" or "firmware"
    QString keying;      // "keying", "silent", "idle" or "away"; empty while not known
    QDateTime lastKeyed; // invalid when it has not keyed yet
    QDateTime since;     // when the connection state began
    // Keys another part of the program adds to the state: the on-air status ("on_air",
    // "last_heard", "best_snr_hour", "beacon_call", ...) where the site reads a spot feed.
    QJsonObject extra;
};

QByteArray statePayload(const UnitReport &unit);

struct MemoryReport {
    int slot = 0;
    QString text;
    int repeat = 0;
};
QByteArray memoriesPayload(const QList<MemoryReport> &memories);
QByteArray configPayload(int outputMode, bool reverse, double tone);

// A unit's day: which minutes of the 24 hours up to "to" (a whole minute, UTC) it keyed in, as
// the base64 of KeyingDay::bytes() (180 bytes, minute 0 the oldest in bit 0 of byte 0), its
// silence bound in seconds (null while not known) and, where the site reads a spot feed, the
// spots of its call (spots/heardday.h):
//   {"to":"2027-01-01T20:32:00Z","keyed":"AAAA...","silence_s":600,"heard":{"bin_s":1200,...}}
// It stays within MaxDayPayload bytes.
inline constexpr int DayEveryMs = 60 * 1000;
inline constexpr int MaxDayPayload = 4096;
struct DayReport {
    QDateTime to;
    QByteArray keyed;     // 180 bytes
    qint64 silenceMs = 0; // 0: not known
    QJsonObject heard;    // empty: no spot feed
};
QByteArray dayPayload(const DayReport &day);

// The echo is sent at most every EchoBatchMs, as {"text": "..."} of the characters keyed since.
inline constexpr int EchoBatchMs = 250;
QByteArray echoPayload(const QString &text);

// An ISO 8601 time in UTC with milliseconds ("2026-12-17T10:00:00.000Z"), or null.
QJsonValue timeJson(const QDateTime &time);

} // namespace vesk::fleet
