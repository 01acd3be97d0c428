// SPDX-License-Identifier: GPL-3.0-or-later
#include "webaccess.h"

#include "requestbodies.h"
#include "webapi.h"

#include "state/folders.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace vesk::web {

namespace {

// Decides who may use the web API and keeps the state behind it: open sessions, known browsers,
// login throttling and the password hash the sessions were opened under. caller() and login()
// start with sweep(), which a timer also runs, so a changed password or an idle session takes
// effect before a request is judged. A login passes the throttle, then waits for the verifier, and
// loginChecked() answers it, with the cookies of loggedIn() when the password was right. The free
// functions build the 429 answer and the texts for a server without a password.
QByteArray seconds(qint64 ms)
{
    // Rounds up, so that a client that waits the stated time does not come back early: 1 ms and
    // 1000 ms both give 1, 1001 ms gives 2.
    return QByteArray::number((ms + 999) / 1000);
}

} // namespace

// m_password starts as the stored hash, so the first sweep() sees a change only if the password
// was set after this point.
WebAccess::WebAccess(Credentials &credentials, SiteAddress site, EventHub &events,
                     qint64 sessionIdleMs, QObject *parent)
    : QObject(parent), m_credentials(credentials), m_site(std::move(site)), m_events(events),
      m_sessions([this] { return m_clock.elapsed(); }, sessionIdleMs),
      m_devices(credentials.deviceHashes(),
                [this](const QList<QByteArray> &hashes) {
                    // A failure to store goes to the log alone: the callback returns nothing, so
                    // the login that caused it is still answered.
                    QString why;
                    if (!m_credentials.storeDevices(hashes, &why))
                        log(QStringLiteral("the known browsers are not kept: %1").arg(why));
                }),
      m_throttle([this] { return m_clock.elapsed(); }), m_password(credentials.passwordHash())
{
    // The lambdas given to m_sessions and m_throttle read this clock when they are called; it has
    // to run before a session is opened or a login throttled, as elapsed() means nothing on a
    // timer that was not started.
    m_clock.start();
    m_sweep.setInterval(SweepMs);
    connect(&m_sweep, &QTimer::timeout, this, &WebAccess::sweep);
    m_sweep.start();
}

// Brings sessions and WebSockets in line with the stored credentials. It runs on the timer, and
// directly from caller(), login() and tokens(), which must not wait for the next tick.
void WebAccess::sweep()
{
    const QByteArray password = m_credentials.passwordHash();
    if (password != m_password) {
        // Taken over first, so that one change ends the sessions once and not at each later sweep.
        m_password = password;
        m_sessions.closeAll();
        m_devices.forgetAll();
        m_events.endSessions(QStringLiteral("a new password was set: log in again"));
        log(QStringLiteral("a new password was set: every session ended"));
    }
    // A session with a WebSocket open is in use.
    for (const QByteArray &token : m_events.openSessions())
        m_sessions.use(token);
    // Has to follow the use() calls above: in the other order, a session kept alive by its
    // WebSocket alone could expire under it.
    for (const QByteArray &token : m_sessions.expire())
        m_events.endSession(token, QStringLiteral("the session expired: log in again"));
    // Compares by id with what is stored now, so a token revoked by another process loses its
    // WebSockets as well as one revoked through tokens().
    QSet<QByteArray> live;
    for (const Credentials::Token &token : m_credentials.tokens())
        live.insert(token.id);
    m_events.keepTokens(live, QStringLiteral("the token was revoked"));
}

// id is empty for /api/tokens itself. Listing takes no id and revoking needs one, so GET with an
// id and DELETE without one both get 405.
HttpResponse WebAccess::tokens(const HttpRequest &request, const QByteArray &id)
{
    if (id.isEmpty() && request.method == "GET") {
        QJsonArray list;
        for (const Credentials::Token &token : m_credentials.tokens())
            list.append(
                QJsonObject{{"id", QString::fromLatin1(token.id)},
                            {"created", token.created.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                                : QJsonValue(token.created)}});
        return jsonResponse(200, list);
    }
    if (id.isEmpty() || request.method != "DELETE")
        return errorResponse(405, QStringLiteral("GET /api/tokens, or DELETE /api/tokens/ID"));
    QString why;
    if (!m_credentials.revokeToken(id, &why))
        return errorResponse(404, why);
    log(QStringLiteral("token %1 revoked").arg(QString::fromLatin1(id)));
    // Closes the token's WebSockets before the answer goes out, not at the next timer tick.
    sweep();
    return jsonResponse(200, QJsonObject{{"revoked", QString::fromLatin1(id)}});
}

// Changes no state, so it can run more than once for a request. The caller decides what counts as
// a change: WebApi::upgrade() passes true although a WebSocket handshake is a GET.
std::optional<HttpResponse> WebAccess::refusal(const HttpRequest &request, bool changes) const
{
    if (!m_site.hostAllowed(request.header("host")))
        return errorResponse(
            403, QStringLiteral("the request names host \"%1\", not this server: open the "
                                "server by its address, localhost or its public URL")
                     .arg(QString::fromLatin1(request.header("host").left(64))));
    if (changes && m_site.foreignOrigin(request))
        return errorResponse(403, QStringLiteral("the request comes from another site"));
    return std::nullopt;
}

// A bearer token takes precedence over the cookie: when one is sent and is not valid, the request
// has no caller, even if it also carries a live session.
std::optional<Caller> WebAccess::caller(const HttpRequest &request)
{
    sweep();
    const QString address = m_site.client(request).toString();
    const QByteArray bearer = bearerToken(request.header("authorization"));
    if (!bearer.isEmpty())
        return m_credentials.checkToken(bearer) ? std::optional(Caller{"token", address, {}})
                                                : std::nullopt;
    const QByteArray cookie = cookieValue(request.header("cookie"), SessionCookieName);
    // use() both tests the session and counts as activity, so each request let in here puts off
    // the idle end.
    if (!cookie.isEmpty() && m_sessions.use(cookie))
        return Caller{"session", address, cookie};
    return std::nullopt;
}

QString setPasswordCommand(const QString &dataFolder, const QString &userFolder)
{
    // Cleaned before comparing, so that "/var/lib/vesk/" with its trailing slash still matches the
    // service's folder.
    const QString folder = QDir::cleanPath(dataFolder);
    if (folder == QLatin1String(ServiceDataFolder))
        return QStringLiteral("sudo systemd-run --pty -p DynamicUser=yes -p StateDirectory=vesk "
                              "-E XDG_DATA_HOME=/var/lib vesk-web --set-password");
    if (folder == QDir::cleanPath(userFolder))
        return QStringLiteral("vesk-web --set-password");
    return QStringLiteral("vesk-web --set-password --data-folder ") + folder;
}

QString noPasswordText(const QString &dataFolder, const QString &userFolder)
{
    // One arg() call with both values substitutes in a single pass, so a "%2" within a folder name
    // stays as it is.
    return QStringLiteral("no password is set in %1, so every login is refused: set one on the "
                          "server with %2")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(dataFolder)),
             setPasswordCommand(dataFolder, userFolder));
}

QString setupOpenText(const QString &url, const QByteArray &code, const QString &dataFolder,
                      const QString &userFolder)
{
    return QStringLiteral("no password is set in %1: open %2 on this machine and enter the "
                          "set-up code %3, or set one on the server with %4")
        .arg(QDir::toNativeSeparators(QDir::cleanPath(dataFolder)), url, QString::fromLatin1(code),
             setPasswordCommand(dataFolder, userFolder));
}

QString WebAccess::noPassword() const
{
    return noPasswordText(QFileInfo(m_credentials.passwordPath()).path(), userDataFolder());
}

// Relies on m_password being current, which holds after caller() has swept. The key "password_set"
// is sent only when there is no password, so a client can tell that case from a plain missing
// login.
HttpResponse WebAccess::unauthorised() const
{
    if (!m_password.isEmpty())
        return errorResponse(401, QStringLiteral("log in first, or send a token"));
    return jsonResponse(401, QJsonObject{{"error", noPassword()}, {"password_set", false}});
}

// A caller with a token has an empty session and gets respond back unchanged. For a session, the
// cookie is built now and added when the answer comes, which may be much later for a queued
// action.
HttpResponder WebAccess::renewing(const Caller &who, HttpResponder respond) const
{
    if (who.session.isEmpty())
        return respond;
    const QByteArray cookie =
        sessionCookie(who.session, m_site.secureCookies(), m_sessions.idleMs() / 1000);
    return HttpResponder([respond, cookie](const HttpResponse &response) {
        HttpResponse renewed = response;
        renewed.headers.append(qMakePair(QByteArray("Set-Cookie"), cookie));
        respond(renewed);
    });
}

QByteArray WebAccess::sessionOf(const QByteArray &cookieHeader)
{
    return cookieValue(cookieHeader, SessionCookieName);
}

// The text and the header use the same rounded figure: 1500 ms gives "try again in 2 s" and
// Retry-After: 2.
HttpResponse tooSoon(qint64 waitMs, const QString &what)
{
    HttpResponse response =
        errorResponse(429, QStringLiteral("%1: try again in %2 s").arg(what).arg(seconds(waitMs)));
    response.headers.append(qMakePair(QByteArray("Retry-After"), seconds(waitMs)));
    return response;
}

// The cheap refusals come first, so a throttled or malformed login never reaches the verifier. The
// answer is given either here or later by loginChecked(), once in each case.
void WebAccess::login(const HttpRequest &request, const HttpResponder &respond)
{
    sweep();
    const QHostAddress client = m_site.client(request);
    const QByteArray given = cookieValue(request.header("cookie"), DeviceCookieName);
    const bool device = m_devices.known(given);
    // A known browser is throttled under its own name, apart from its address: failures by others
    // behind the same address do not delay it, and the bound over all sources does not apply to
    // it.
    const QString source =
        device ? QStringLiteral("device ") + QString::fromLatin1(given) : throttleSource(client);
    if (const qint64 wait = m_throttle.waitMs(source); wait > 0)
        return respond(tooSoon(wait, QStringLiteral("too many failed logins")));
    // Checks still under way are passed in, because their failures are not recorded yet.
    if (const qint64 wait = m_throttle.globalWaitMs(m_countedChecks); !device && wait > 0)
        return respond(tooSoon(wait, QStringLiteral("too many failed logins on this server")));
    if (m_password.isEmpty()) {
        log(QStringLiteral("login@%1 refused: %2").arg(client.toString(), noPassword()));
        return respond(errorResponse(401, noPassword()));
    }
    const auto password = loginPassword(request.body);
    if (!password)
        return respond(errorResponse(400, password.error));
    // A failure is recorded only when its check ends. Without this, many guesses sent at once from
    // one source would all pass the wait test above.
    if (m_checking.contains(source))
        return respond(tooSoon(1000, QStringLiteral("a login from here is being checked")));
    const QString address = client.toString();
    // The source is entered in m_checking after verify() returns, so the callback must come later
    // and not from within verify(); otherwise its remove() would precede the insert() and the
    // source would stay marked as being checked.
    const bool queued =
        m_verifier.verify(m_password, (*password).toUtf8(),
                          [this, source, device, address, given, respond](bool right) {
                              m_checking.remove(source);
                              m_countedChecks -= device ? 0 : 1;
                              loginChecked(source, device, address, given, right, respond);
                          });
    if (!queued)
        return respond(tooSoon(1000, QStringLiteral("too many logins at once")));
    m_checking.insert(source);
    // Must mirror the subtraction in the callback: a known browser adds 0 and takes off 0, any
    // other source 1 and 1.
    m_countedChecks += device ? 0 : 1;
}

// Runs when the verifier is done, after the source was released, so a new try sent on receiving
// the answer is not turned away as still being checked.
void WebAccess::loginChecked(const QString &source, bool device, const QString &address,
                             const QByteArray &deviceToken, bool right,
                             const HttpResponder &respond)
{
    if (!right) {
        m_throttle.failed(source, !device);
        log(QStringLiteral("login@%1 failed login").arg(address));
        return respond(errorResponse(401, QStringLiteral("wrong password")));
    }
    m_throttle.succeeded(source);
    log(QStringLiteral("login@%1 logged in").arg(address));
    respond(loggedIn(deviceToken));
}

// Sends two Set-Cookie headers, which works because the headers are a list of pairs and not a map.
// The session's idle time is kept in ms, while Max-Age takes seconds.
HttpResponse WebAccess::loggedIn(const QByteArray &given)
{
    HttpResponse response = jsonResponse(200, QJsonObject{{"logged_in", true}});
    const bool secure = m_site.secureCookies();
    response.headers.append(
        qMakePair(QByteArray("Set-Cookie"), deviceCookie(m_devices.remember(given), secure)));
    response.headers.append(
        qMakePair(QByteArray("Set-Cookie"),
                  sessionCookie(m_sessions.open(), secure, m_sessions.idleMs() / 1000)));
    return response;
}

// m_password is set before the session is opened: otherwise the next sweep() would take the first
// password for a change and end the session given out here.
HttpResponse WebAccess::firstLogin()
{
    // Under no password nobody was logged in; a browser known from before it is forgotten.
    m_password = m_credentials.passwordHash();
    m_sessions.closeAll();
    m_devices.forgetAll();
    return loggedIn({});
}

HttpResponse WebAccess::logout(const HttpRequest &request)
{
    const QByteArray token = cookieValue(request.header("cookie"), SessionCookieName);
    m_sessions.close(token);
    // A WebSocket opened with an API token and no cookie is registered under an empty session, so
    // an empty token must not be used to pick the sockets to end.
    if (!token.isEmpty())
        m_events.endSession(token, QStringLiteral("logged out"));
    HttpResponse response = jsonResponse(200, QJsonObject{{"logged_out", true}});
    // An empty value with a Max-Age of 0 makes the browser drop its cookie.
    response.headers.append(
        qMakePair(QByteArray("Set-Cookie"), sessionCookie({}, m_site.secureCookies(), 0)));
    return response;
}

void WebAccess::log(const QString &line) const
{
    std::fputs(("vesk-web: " + line + "\n").toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace vesk::web
