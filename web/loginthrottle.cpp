// SPDX-License-Identifier: GPL-3.0-or-later
#include "loginthrottle.h"

namespace vesk::web {

// Holds two brakes on failed logins: a record for each source with a doubling wait, and one list
// of recent failure times shared by all sources. Nothing here refuses an attempt: a caller asks
// waitMs and globalWaitMs first, then reports the outcome through failed or succeeded. Both waits
// are differences against the same injected clock, so its readings must never be mixed with
// another time base.
LoginThrottle::LoginThrottle(std::function<qint64()> clock) : m_clock(std::move(clock)) {}

qint64 LoginThrottle::waitMs(const QString &source) const
{
    const auto found = m_records.constFind(source);
    if (found == m_records.constEnd())
        return 0;
    return qMax<qint64>(0, found->until - m_clock());
}

qint64 LoginThrottle::globalWaitMs() const
{
    if (m_recent.size() < GlobalFailures)
        return 0;
    return qMax<qint64>(0, m_recent.first() + GlobalWindowMs - m_clock());
}

void LoginThrottle::failed(const QString &source, bool counted)
{
    const qint64 now = m_clock();
    if (counted) {
        m_recent.append(now);
        // With only the newest GlobalFailures times kept, first() is the one globalWaitMs needs:
        // once it leaves the window, fewer than 20 failures remain inside.
        while (m_recent.size() > GlobalFailures)
            m_recent.removeFirst();
    }
    // A source that already has a record never pushes another one out.
    if (!m_records.contains(source) && m_records.size() >= MaxSources)
        forgetOne();
    Record &record = m_records[source];
    ++record.failures;
    if (record.failures < FreeFailures)
        return;
    // Failure 5 gives 0 doublings and 1000 ms, failure 6 gives 2000 ms, failure 11 would give
    // 64000 and is cut to 60000. The cap of 16 keeps the shift within 64 bits however long the
    // failures go on.
    const int doublings = qMin(record.failures - FreeFailures, 16);
    record.until = now + qMin<qint64>(qint64(1000) << doublings, MaxWaitMs);
}

void LoginThrottle::succeeded(const QString &source)
{
    m_records.remove(source);
}

void LoginThrottle::forgetOne()
{
    // Called only with a full table, so begin() is valid. Records still below FreeFailures have
    // until 0 and therefore go first.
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
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace vesk::web
