// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "access.h"
#include "credentials.h"
#include "eventhub.h"
#include "httpserver.h"
#include "loginthrottle.h"
#include "siteaddress.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <optional>

namespace vesk::web {

// Who asked, for the action log.
struct Caller {
    QString how; // "session" or "token"
    QString address;
    QByteArray session; // the session's token, for "session"
    QString text() const { return how + u'@' + address; }
};

// Who may use the API, and from where. A request must name this server in its Host; one that
// changes state must not come from another site's page (Origin); every other /api/ request
// needs a live session (cookie, its Max-Age renewed with each use) or an API token. Logins
// are slowed by LoginThrottle and checked by a PasswordVerifier away from the event loop.
// A session with a WebSocket open stays in use. Sessions end, and their WebSockets with them,
// at logout, after Sessions' idle time without a request or an open WebSocket, and
// when a new password is stored (by "vesk-web --set-password" while the server runs: it is
// looked at every SweepMs and before each request is let in). No login is taken while no
// password is set.
class WebAccess : public QObject {
    Q_OBJECT
public:
    static constexpr int SweepMs = 1000;

    WebAccess(Credentials &credentials, SiteAddress site, EventHub &events,
              qint64 sessionIdleMs = Sessions::DefaultIdleMs, QObject *parent = nullptr);

    // The answer to a request that names another host, or changes state from another site;
    // empty when the request may go on.
    std::optional<HttpResponse> refusal(const HttpRequest &request, bool changes) const;
    // The caller, when the request carries a live session or a valid token.
    std::optional<Caller> caller(const HttpRequest &request);
    // The answer to a request without a live session or a valid token; it says so when no
    // password is set.
    HttpResponse unauthorised() const;
    // Why every login is refused while no password is set, and how to set one.
    QString noPassword() const;
    // respond, with the session cookie's Max-Age renewed for a caller of a session.
    HttpResponder renewing(const Caller &who, HttpResponder respond) const;

    void login(const HttpRequest &request, const HttpResponder &respond);
    // The answer to the set-up that stored the first password: logged in as by a login. The
    // password is taken as the one the sessions are opened under, not as a change that ends
    // them.
    HttpResponse firstLogin();
    HttpResponse logout(const HttpRequest &request);
    // GET /api/tokens: [{"id","created"}]; DELETE /api/tokens/ID revokes one, and the
    // WebSockets opened with it close. A token revoked by vesk-web --revoke-token while the
    // server runs is noticed within SweepMs.
    HttpResponse tokens(const HttpRequest &request, const QByteArray &id);

    // The session token a WebSocket client came with, or empty.
    static QByteArray sessionOf(const QByteArray &cookieHeader);
    const SiteAddress &site() const { return m_site; }

private:
    void sweep();
    void loginChecked(const QString &source, bool device, const QString &address,
                      const QByteArray &deviceToken, bool right, const HttpResponder &respond);
    // The answer to a login: the session cookie and the device cookie (given's when known).
    HttpResponse loggedIn(const QByteArray &given);
    void log(const QString &line) const;

    Credentials &m_credentials;
    SiteAddress m_site;
    EventHub &m_events;
    QElapsedTimer m_clock;
    Sessions m_sessions;
    Devices m_devices;
    LoginThrottle m_throttle;
    PasswordVerifier m_verifier;
    QSet<QString> m_checking; // sources with a check under way
    int m_countedChecks = 0;  // of those, the ones that count towards the bound over all sources
    QByteArray m_password;    // the stored hash the sessions were opened under
    QTimer m_sweep;
};

// 429, with what was too much and Retry-After.
HttpResponse tooSoon(qint64 waitMs, const QString &what);

// The data folder of the packaged service (its unit sets XDG_DATA_HOME=/var/lib), whose files
// belong to the service's own (dynamic) user.
inline constexpr const char *ServiceDataFolder = "/var/lib/vesk";

// What the log and the login page say while no password is set in dataFolder, with a command
// that sets it there: for the service's folder through systemd-run as the service runs (a
// password file root wrote would be unreadable to the service), else vesk-web itself, with
// --data-folder when the folder is not userFolder (the user's own, vesk-web's default).
QString noPasswordText(const QString &dataFolder, const QString &userFolder);
// The command of noPasswordText alone.
QString setPasswordCommand(const QString &dataFolder, const QString &userFolder);
// What the log says at start while the password may be set on the page at url with code.
QString setupOpenText(const QString &url, const QByteArray &code, const QString &dataFolder,
                      const QString &userFolder);

} // namespace vesk::web
