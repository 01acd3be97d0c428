// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>

namespace vesk::web {

// The login sessions of the page: a random token in a cookie, held in memory only (a restart
// logs everyone out), expiring after IdleMs without use.
class Sessions {
public:
    static constexpr qint64 DefaultIdleMs = 30 * 60 * 1000;

    // clock gives milliseconds, monotonic; tests pass their own.
    explicit Sessions(std::function<qint64()> clock, qint64 idleMs = DefaultIdleMs);

    QByteArray open();
    // True, and the idle time restarts, when token names a live session.
    bool use(const QByteArray &token);
    void close(const QByteArray &token);
    qint64 idleMs() const { return m_idleMs; }

private:
    void forgetExpired();

    std::function<qint64()> m_clock;
    qint64 m_idleMs;
    QHash<QByteArray, qint64> m_lastUse;
};

// Failed logins slow down per source address: the first FreeFailures cost nothing, each one
// after that doubles the wait before the next attempt is heard (1 s, 2 s, 4 s ... at most
// MaxWaitMs). An attempt during the wait is refused unheard. A success clears the address.
class LoginThrottle {
public:
    static constexpr int FreeFailures = 5;
    static constexpr qint64 MaxWaitMs = 60 * 1000;

    explicit LoginThrottle(std::function<qint64()> clock);

    // Milliseconds until the address is heard again; 0 when it may try now.
    qint64 waitMs(const QString &address) const;
    void failed(const QString &address);
    void succeeded(const QString &address);

private:
    struct Record {
        int failures = 0;
        qint64 until = 0;
    };
    std::function<qint64()> m_clock;
    QHash<QString, Record> m_records;
};

// The value of cookie name in a Cookie header; empty when absent.
QByteArray cookieValue(const QByteArray &header, const QByteArray &name);

// The token of an "Authorization: Bearer TOKEN" header; empty for any other.
QByteArray bearerToken(const QByteArray &header);

// A browser's request from another site: an Origin header that is present and is not the
// server's own origin (scheme, then the Host the request was sent to). Scripts send none.
bool foreignOrigin(const QByteArray &origin, const QByteArray &host, bool secure);

// The session cookie: HttpOnly, SameSite=Strict, for the whole site, Secure under TLS; an
// empty token clears it.
QByteArray sessionCookie(const QByteArray &token, bool secure, qint64 maxAgeSeconds);

inline constexpr const char *SessionCookieName = "vesk_session";

} // namespace vesk::web
