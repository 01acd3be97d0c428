// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

namespace vesk::web {

// Failed logins slow down for each source (an address, an IPv6 /64, or a known device): the
// first FreeFailures cost nothing, each one after that doubles the wait before the source is
// heard again (1 s, 2 s, 4 s ... at most MaxWaitMs). Over all sources together, at most
// GlobalFailures failures are heard in any GlobalWindowMs; beyond that the sources that count
// towards the bound wait until the oldest failure is that old. The checks under way count
// towards it as failures until they are answered, so that checks taken in while others run
// never carry it past GlobalFailures. An attempt during a wait is
// refused unheard. A success clears its source. At most MaxSources records are kept: the one
// whose wait ended longest ago is forgotten first.
class LoginThrottle {
public:
    static constexpr int FreeFailures = 5;
    static constexpr qint64 MaxWaitMs = 60 * 1000;
    static constexpr int GlobalFailures = 20;
    static constexpr qint64 GlobalWindowMs = 60 * 1000;
    static constexpr int MaxSources = 4096;
    // The wait given while the checks under way fill the bound.
    static constexpr qint64 UnderWayWaitMs = 1000;

    // clock gives milliseconds, monotonic.
    explicit LoginThrottle(std::function<qint64()> clock);

    // Milliseconds until source is heard again; 0 when it may try now.
    qint64 waitMs(const QString &source) const;
    // Milliseconds until the server hears another failure from a source that counts towards
    // the bound over all sources; underWay: the counted checks not yet answered.
    qint64 globalWaitMs(int underWay = 0) const;
    // counted: the failure counts towards the bound over all sources (a known device's do not).
    void failed(const QString &source, bool counted = true);
    void succeeded(const QString &source);

private:
    struct Record {
        int failures = 0;
        qint64 until = 0;
    };
    void forgetOne();

    std::function<qint64()> m_clock;
    QHash<QString, Record> m_records;
    QList<qint64> m_recent; // times of the last failures over all sources, oldest first
};

// The source a failed login is counted against: an IPv4 address (also when written as an
// IPv4-mapped IPv6 address), or the /64 network of an IPv6 address, which one subscriber
// usually holds whole.
QString throttleSource(const QHostAddress &address);

} // namespace vesk::web
