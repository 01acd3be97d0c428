// SPDX-License-Identifier: GPL-3.0-or-later
#include "access.h"

#include "credentials.h"

namespace vesk::web {

Sessions::Sessions(std::function<qint64()> clock, qint64 idleMs)
    : m_clock(std::move(clock)), m_idleMs(idleMs)
{
}

QByteArray Sessions::open()
{
    forgetExpired();
    const QByteArray token = randomToken();
    m_lastUse.insert(token, m_clock());
    return token;
}

bool Sessions::use(const QByteArray &token)
{
    const auto found = m_lastUse.find(token);
    if (found == m_lastUse.end())
        return false;
    const qint64 now = m_clock();
    if (now - *found > m_idleMs) {
        m_lastUse.erase(found);
        return false;
    }
    *found = now;
    return true;
}

void Sessions::close(const QByteArray &token)
{
    m_lastUse.remove(token);
}

void Sessions::forgetExpired()
{
    const qint64 now = m_clock();
    m_lastUse.removeIf([&](const auto &entry) { return now - entry.value() > m_idleMs; });
}

LoginThrottle::LoginThrottle(std::function<qint64()> clock) : m_clock(std::move(clock)) {}

qint64 LoginThrottle::waitMs(const QString &address) const
{
    const auto found = m_records.constFind(address);
    if (found == m_records.constEnd())
        return 0;
    return qMax<qint64>(0, found->until - m_clock());
}

void LoginThrottle::failed(const QString &address)
{
    Record &record = m_records[address];
    ++record.failures;
    if (record.failures < FreeFailures)
        return;
    const int doublings = qMin(record.failures - FreeFailures, 16);
    record.until = m_clock() + qMin<qint64>(qint64(1000) << doublings, MaxWaitMs);
}

void LoginThrottle::succeeded(const QString &address)
{
    m_records.remove(address);
}

QByteArray cookieValue(const QByteArray &header, const QByteArray &name)
{
    for (const QByteArray &part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith(name + '='))
            return pair.mid(name.size() + 1);
    }
    return {};
}

QByteArray bearerToken(const QByteArray &header)
{
    const QByteArray scheme = "bearer ";
    if (header.size() <= scheme.size() || header.left(scheme.size()).toLower() != scheme)
        return {};
    return header.mid(scheme.size()).trimmed();
}

bool foreignOrigin(const QByteArray &origin, const QByteArray &host, bool secure)
{
    if (origin.isEmpty())
        return false;
    const QByteArray own = (secure ? "https://" : "http://") + host.toLower();
    return host.isEmpty() || origin.toLower() != own;
}

QByteArray sessionCookie(const QByteArray &token, bool secure, qint64 maxAgeSeconds)
{
    QByteArray cookie = QByteArray(SessionCookieName) + '=' + token +
                        "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                        QByteArray::number(token.isEmpty() ? 0 : maxAgeSeconds);
    if (secure)
        cookie += "; Secure";
    return cookie;
}

} // namespace vesk::web
