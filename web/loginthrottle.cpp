// SPDX-License-Identifier: GPL-3.0-or-later
#include "loginthrottle.h"

#include <algorithm>

namespace vesk::web {

// Failed logins are held in two forms: a record for each source, whose wait grows with its
// failures, and a short list of recent failure times over all sources. waitMs() and globalWaitMs()
// only compute a remaining wait and change nothing, so the caller must ask them before a check and
// report its outcome through failed() or succeeded(). Both forms rest on the same clock.
LoginThrottle::LoginThrottle(std::function<qint64()> clock) : m_clock(std::move(clock)) {}

qint64 LoginThrottle::waitMs(const QString &source) const
{
    const auto found = m_records.constFind(source);
    if (found == m_records.constEnd())
        return 0;
    return qMax<qint64>(0, found->until - m_clock());
}

qint64 LoginThrottle::globalWaitMs(int underWay) const
{
    const qint64 now = m_clock();
    // m_recent is oldest first, so everything from here on is in the window; a failure exactly
    // GlobalWindowMs old is out.
    const auto heard = std::find_if(m_recent.cbegin(), m_recent.cend(),
                                    [&](qint64 time) { return time > now - GlobalWindowMs; });
    const qsizetype counted = (m_recent.cend() - heard) + underWay;
    if (counted < GlobalFailures)
        return 0;
    // The failure that must leave the window before one more may be heard.
    const qsizetype leaving = counted - GlobalFailures;
    // With 20 failures in the window and 2 checks under way, counted is 22 and heard[2] must
    // expire to leave 19. With 18 and 20, leaving is 18, past the last known time, so a fixed wait
    // is given.
    if (leaving >= m_recent.cend() - heard)
        return UnderWayWaitMs;
    return qMax<qint64>(0, heard[leaving] + GlobalWindowMs - now);
}

void LoginThrottle::failed(const QString &source, bool counted)
{
    const qint64 now = m_clock();
    if (counted) {
        m_recent.append(now);
        while (m_recent.size() > GlobalFailures)
            m_recent.removeFirst();
    }
    if (!m_records.contains(source) && m_records.size() >= MaxSources)
        forgetOne();
    Record &record = m_records[source];
    ++record.failures;
    if (record.failures < FreeFailures)
        return;
    // Five failures give 1000 ms, six 2000, and eleven 64000, cut to MaxWaitMs. The bound of 16
    // keeps the shift in range however long the failures go on.
    const int doublings = qMin(record.failures - FreeFailures, 16);
    record.until = now + qMin<qint64>(qint64(1000) << doublings, MaxWaitMs);
}

void LoginThrottle::succeeded(const QString &source)
{
    m_records.remove(source);
}

void LoginThrottle::forgetOne()
{
    // The caller has found the table full, so begin() is a real entry. Sources that never earned a
    // wait have until 0 and go first.
    auto oldest = m_records.begin();
    for (auto it = m_records.begin(); it != m_records.end(); ++it)
        if (it->until < oldest->until)
            oldest = it;
    m_records.erase(oldest);
}

QString throttleSource(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(ipv4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    // Clearing the lower 64 bits makes 2001:db8:1:2:3:4:5:6 count as 2001:db8:1:2::/64, together
    // with its neighbours.
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace vesk::web
