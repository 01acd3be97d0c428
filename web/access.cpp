// SPDX-License-Identifier: GPL-3.0-or-later
#include "access.h"

#include "credentials.h"

#include <QCryptographicHash>

namespace vesk::web {

// Keeps login sessions as a hash from token to time of last use, keeps remembered devices as a
// bounded list of token hashes, and reads or builds the headers that carry tokens. A session
// starts in open(), is renewed by use() and ends in close(), closeAll(), expire() or a use() that
// comes too late. A device's token leaves remember() in clear, but only its hash is kept and
// compared. Neither class locks, so calls on one object must not overlap.
Sessions::Sessions(std::function<qint64()> clock, qint64 idleMs)
    : m_clock(std::move(clock)), m_idleMs(idleMs)
{
}

QByteArray Sessions::open()
{
    // Clearing at each login keeps abandoned sessions from piling up; the list of ended tokens is
    // not passed on from here.
    expire();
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
    // Exactly m_idleMs is still in time, as in expire(): with the default, 1800000 ms passes and
    // 1800001 ms ends the session.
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

QList<QByteArray> Sessions::expire()
{
    const qint64 now = m_clock();
    QList<QByteArray> gone;
    m_lastUse.removeIf([&](const auto &entry) {
        if (now - entry.value() <= m_idleMs)
            return false;
        gone.append(entry.key());
        return true;
    });
    return gone;
}

namespace {

QByteArray deviceHash(const QByteArray &token)
{
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex();
}

} // namespace

Devices::Devices(QList<QByteArray> hashes, Store store)
    : m_hashes(std::move(hashes)), m_store(std::move(store))
{
    // The front is the oldest: of 300 hashes, the first 44 go.
    while (m_hashes.size() > MaxDevices)
        m_hashes.removeFirst();
}

QByteArray Devices::remember(const QByteArray &given)
{
    // A known device keeps its place in the list, so its age counts from its first login, and
    // nothing is stored.
    if (known(given))
        return given;
    if (m_hashes.size() >= MaxDevices)
        m_hashes.removeFirst();
    const QByteArray token = randomToken();
    m_hashes.append(deviceHash(token));
    stored();
    return token;
}

bool Devices::known(const QByteArray &token) const
{
    return !token.isEmpty() && token.size() <= 256 && m_hashes.contains(deviceHash(token));
}

void Devices::forgetAll()
{
    m_hashes.clear();
    stored();
}

void Devices::stored() const
{
    if (m_store)
        m_store(m_hashes);
}

QByteArray cookieValue(const QByteArray &header, const QByteArray &name)
{
    for (const QByteArray &part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        // Including the '=' keeps a longer name with the same beginning from matching; the first
        // match wins.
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

QByteArray sessionCookie(const QByteArray &token, bool secure, qint64 maxAgeSeconds)
{
    QByteArray cookie = QByteArray(SessionCookieName) + '=' + token +
                        "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                        QByteArray::number(token.isEmpty() ? 0 : maxAgeSeconds);
    if (secure)
        cookie += "; Secure";
    return cookie;
}

QByteArray deviceCookie(const QByteArray &token, bool secure)
{
    QByteArray cookie = QByteArray(DeviceCookieName) + '=' + token +
                        "; Path=/api/login; HttpOnly; SameSite=Strict; Max-Age=" +
                        QByteArray::number(Devices::CookieSeconds);
    if (secure)
        cookie += "; Secure";
    return cookie;
}

} // namespace vesk::web
