// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace vesk::web {

// The login sessions of the page: a random token in a cookie, held in memory only (a restart
// logs everyone out), expiring after idleMs without use.
class Sessions {
public:
    static constexpr qint64 DefaultIdleMs = 30 * 60 * 1000;

    // clock gives milliseconds, monotonic; tests pass their own.
    explicit Sessions(std::function<qint64()> clock, qint64 idleMs = DefaultIdleMs);

    QByteArray open();
    // True, and the idle time restarts, when token names a live session.
    bool use(const QByteArray &token);
    void close(const QByteArray &token);
    // Ends every session (a new password).
    void closeAll() { m_lastUse.clear(); }
    // Forgets the sessions whose idle time ran out, and gives their tokens.
    QList<QByteArray> expire();
    qint64 idleMs() const { return m_idleMs; }

private:
    std::function<qint64()> m_clock;
    qint64 m_idleMs;
    QHash<QByteArray, qint64> m_lastUse;
};

// The browsers that logged in before: each successful login gives a long-lived device cookie.
// A known device's login attempts wait only for its own failures, never for those of its
// address or of the whole server, so that a guesser who shares the owner's address (behind
// NAT, a proxy, on loopback) or floods the server cannot lock the owner out. Only the tokens'
// SHA-256 hashes are kept, and handed to store after each change, so that the devices are
// known again after a restart. At most MaxDevices are kept; the oldest is forgotten first.
class Devices {
public:
    static constexpr int MaxDevices = 256;
    static constexpr qint64 CookieSeconds = 400LL * 24 * 3600;
    using Store = std::function<void(const QList<QByteArray> &hashes)>;

    // hashes: the devices known before, oldest first.
    explicit Devices(QList<QByteArray> hashes = {}, Store store = {});

    // The device's token: the one given when it is known, else a new one.
    QByteArray remember(const QByteArray &given);
    bool known(const QByteArray &token) const;
    void forgetAll();

private:
    void stored() const;

    QList<QByteArray> m_hashes; // oldest first
    Store m_store;
};

// The value of cookie name in a Cookie header; empty when absent.
QByteArray cookieValue(const QByteArray &header, const QByteArray &name);

// The token of an "Authorization: Bearer TOKEN" header; empty for any other.
QByteArray bearerToken(const QByteArray &header);

// The session cookie: HttpOnly, SameSite=Strict, for the whole site, Secure when the browser
// reaches the server over HTTPS; an empty token clears it.
QByteArray sessionCookie(const QByteArray &token, bool secure, qint64 maxAgeSeconds);
// The device cookie, sent with login requests only.
QByteArray deviceCookie(const QByteArray &token, bool secure);

inline constexpr const char *SessionCookieName = "vesk_session";
inline constexpr const char *DeviceCookieName = "vesk_device";

} // namespace vesk::web
