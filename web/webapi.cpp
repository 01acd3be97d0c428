// SPDX-License-Identifier: GPL-3.0-or-later
#include "webapi.h"

#include "pagefiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>

namespace vesk::web {

// Turns HTTP requests into answers, page files and actions on units. handlers() gives the server
// its entry points: admit() judges a request by its head, handle() routes the complete one and
// upgrade() decides on WebSockets, each asking WebAccess who is calling. Work on a unit passes
// through act(), which hands it to the gate and then to the unit's own queue, and answers when it
// ends. Answers to API requests that refuse them are logged on the way out at a limited rate.
HttpResponse jsonResponse(int status, const QJsonValue &value)
{
    HttpResponse response;
    response.status = status;
    // A JSON document holds an array or an object. Any other value comes out of toObject() as an
    // empty object, so its body is "{}".
    response.body = value.isArray()
                        ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // Answers show current state and may be private to the caller, so no cache may keep them.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), "no-store"));
    return response;
}

// logRefusal() reads the reason back from the "error" key, so the two have to agree on it.
HttpResponse errorResponse(int status, const QString &message)
{
    return jsonResponse(status, QJsonObject{{"error", message}});
}

// The members after m_config read from it and not from config, which has been moved from by then.
// m_events and m_config have to stay declared before m_access, which is built from both.
WebApi::WebApi(Credentials &credentials, WebConfig config, QObject *parent)
    : QObject(parent), m_credentials(credentials), m_config(std::move(config)), m_events(this),
      m_access(credentials, m_config.site, m_events, m_config.sessionIdleMs, this),
      m_firstPassword(credentials, m_access, m_config.setupCode, this),
      m_gate([this] { return unitsIdle(); })
{
}

// The policy starts from 'none' and allows the page's own origin only, so inline scripts and
// styles do not work in the page: they have to be files of this server.
QList<QPair<QByteArray, QByteArray>> WebApi::securityHeaders()
{
    return {{"Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
             "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Referrer-Policy", "no-referrer"}};
}

qint64 WebApi::bodyLimit(const QByteArray &method, const QByteArray &path)
{
    if (method == "GET" || method == "HEAD")
        return 0;
    // A 32 KB image in records of 16 bytes is 2048 records of 45 characters (43 and CR LF), or
    // 92160 bytes, which fits the limit of 102400.
    if (path.endsWith("/firmware"))
        return FirmwareLimit;
    if (path.endsWith("/memory-file"))
        return MemoryFileLimit;
    return JsonLimit;
}

HttpHandlers WebApi::handlers()
{
    HttpHandlers handlers;
    handlers.bodyLimit = &WebApi::bodyLimit;
    // The request is copied into the wrapper because the answer may come long after this call
    // returns. waiting() is passed on too, as a queued action asks it whether the client is still
    // there.
    handlers.request = [this](const HttpRequest &request, HttpResponder respond) {
        handle(request, HttpResponder(
                            [this, request, respond](const HttpResponse &response) {
                                logRefusal(request, response);
                                respond(response);
                            },
                            [respond] { return respond.waiting(); }));
    };
    handlers.admit = [this](const HttpRequest &head) {
        const std::optional<HttpResponse> refused = admit(head);
        if (refused)
            logRefusal(head, *refused);
        return refused;
    };
    handlers.upgrade = [this](const HttpRequest &request) {
        const HttpResponse response = upgrade(request);
        logRefusal(request, response);
        return response;
    };
    handlers.clientAddress = [this](const HttpRequest &head) {
        return m_access.site().client(head);
    };
    handlers.accepted = [this](QWebSocket *socket, const HttpRequest &) {
        const QByteArray bearer = bearerToken(socket->request().rawHeader("Authorization"));
        // The socket is registered under its session and its token's id, which is how WebAccess
        // later finds the sockets to close at a logout, an expiry or a revocation.
        m_events.add(socket, WebAccess::sessionOf(socket->request().rawHeader("Cookie")),
                     bearer.isEmpty() ? QByteArray() : Credentials::tokenId(bearer));
    };
    handlers.commonHeaders = securityHeaders();
    return handlers;
}

// Runs on the head alone, so that a body is not waited for when the request would be refused
// anyway. handle() checks the complete request again, since a session or token may have ended in
// between.
std::optional<HttpResponse> WebApi::admit(const HttpRequest &head)
{
    // A login and the first password's set-up need no credentials.
    const bool open =
        (head.path == "/api/login" && head.method == "POST") ||
        (head.path == "/api/setup" && (head.method == "GET" || head.method == "POST"));
    // The page's files are only read: a body for one is refused before it is waited for.
    if (!head.path.startsWith("/api/") && head.method != "GET")
        return errorResponse(405, QStringLiteral("GET only"));
    // Page files and the open routes pass without the Host and Origin checks here; handle() makes
    // them before it serves either.
    if (!head.path.startsWith("/api/") || open)
        return std::nullopt;
    if (const auto refused = m_access.refusal(head, head.method != "GET"))
        return refused;
    if (!m_access.caller(head))
        return m_access.unauthorised();
    return std::nullopt;
}

// Any web page can try to open a WebSocket here, and the browser would send the session cookie
// along; the handshake is therefore checked for its origin like a change, although it is a GET.
HttpResponse WebApi::upgrade(const HttpRequest &request)
{
    if (request.path != "/api/events")
        return errorResponse(404, QStringLiteral("no WebSocket here"));
    if (const auto refused = m_access.refusal(request, true))
        return *refused;
    if (!m_access.caller(request))
        return m_access.unauthorised();
    HttpResponse accepted;
    // Status 101 tells the server to go on with the handshake; being below 400, it is not logged
    // as a refusal.
    accepted.status = 101;
    return accepted;
}

// The order matters: the Host and Origin checks cover everything, login and set-up come before the
// credentials check because they need none, and all routes below that check have a known caller.
void WebApi::handle(const HttpRequest &request, const HttpResponder &respond)
{
    const bool changes = request.method != "GET" && request.method != "HEAD";
    if (const auto refused = m_access.refusal(request, changes))
        return respond(*refused);
    if (!request.path.startsWith("/api/")) {
        respond(pageFile(request.method, request.path));
        return;
    }
    if (request.path == "/api/login" && request.method == "POST")
        return m_access.login(request, respond);
    if (request.path == "/api/setup" && request.method == "POST")
        return m_firstPassword.setUp(request, respond);
    // POST was taken above, so only the status query and unsupported methods get here.
    if (request.path == "/api/setup")
        return respond(request.method == "GET"
                           ? m_firstPassword.status(request)
                           : errorResponse(405, QStringLiteral("GET or POST /api/setup")));
    if (request.path == "/api/events")
        return respond(errorResponse(400, QStringLiteral("/api/events is a WebSocket")));
    const std::optional<Caller> who = m_access.caller(request);
    if (!who)
        return respond(m_access.unauthorised());
    // Not sent through renewing(), which would append a live session cookie after the one that
    // deletes it.
    if (request.path == "/api/logout" && request.method == "POST")
        return respond(m_access.logout(request));
    // Drops "/api/", so "/api/units/3/firmware" becomes "units", "3", "firmware". value() gives an
    // empty part past the end, which is how "/api/tokens" reaches tokens() with an empty id.
    const QList<QByteArray> parts = request.path.mid(5).split('/');
    if (parts.value(0) == "tokens" && parts.size() <= 2)
        return m_access.renewing(*who, respond)(m_access.tokens(request, parts.value(1)));
    if (parts.value(0) == "units")
        return unitRoute(request, parts, *who, m_access.renewing(*who, respond));
    respond(errorResponse(404, QStringLiteral("no such API route")));
}

// Makes no check of Host, Origin or credentials: whoever calls it vouches for who. At least three
// parts are needed, so "/api/units/3" gets 404 here while "/api/units/3/firmware" goes on.
void WebApi::perform(const HttpRequest &request, const Caller &who, const HttpResponder &respond)
{
    const QList<QByteArray> parts = request.path.mid(5).split('/');
    if (!request.path.startsWith("/api/") || parts.value(0) != "units" || parts.size() < 3)
        return respond(errorResponse(404, QStringLiteral("no such API route")));
    unitRoute(request, parts, who, respond);
}

// True when there are no units at all, as all_of() is on an empty range.
bool WebApi::unitsIdle() const
{
    return std::all_of(m_units.cbegin(), m_units.cend(),
                       [](const UnitConnection *unit) { return !unit->busy(); });
}

// Returns before the work is done. The gate decides when queue runs, the unit decides when
// carryOut runs, and the callback given to enqueue() sends the answer and releases the gate.
void WebApi::act(UnitConnection *unit, const Caller &who, const QString &what,
                 std::function<HttpResponse(UnitConnection &)> work, const HttpResponder &respond,
                 Length length)
{
    const bool isLong = length == Length::Long;
    // Shared, because carryOut fills it and the completion callback reads it, both after act() has
    // returned.
    auto response = std::make_shared<HttpResponse>();
    // A client that went away while its action waited gets no answer: it may try again, so
    // the action is not carried out.
    auto carryOut = [this, work, response, respond, who](UnitConnection &u) {
        if (respond.waiting())
            *response = work(u);
        else
            log(who, u.place().name(), QStringLiteral("dropped: the client went away"));
    };
    auto queue = [this, unit, carryOut, response, respond, isLong] {
        unit->enqueue(carryOut,
                      [this, response, respond, isLong](const std::optional<UnitFailure> &failure) {
                          if (!failure) {
                              respond(*response);
                          } else {
                              // 409 says that the unit's present state stood in the way and a
                              // later try may work; 502 says that the exchange with the unit
                              // itself failed.
                              const bool away = failure->kind == UnitFailure::Kind::Away ||
                                                failure->kind == UnitFailure::Kind::Busy;
                              respond(errorResponse(away ? 409 : 502, failure->message));
                          }
                          if (isLong) {
                              m_gate.longFinished();
                              m_longUnit = nullptr;
                          }
                          // Reached on success and on failure alike, as the gate has to hear of
                          // the end of each action it started. For a long one, longFinished() and
                          // the clearing of m_longUnit come first.
                          m_gate.finished();
                      });
    };
    if (!isLong) {
        // Not kept waiting for the whole run.
        if (m_gate.longRunning() && unit == m_longUnit)
            return respond(errorResponse(
                409, QStringLiteral("%1: a firmware run is under way; nothing was sent")
                         .arg(unit->place().name())));
        // Logged when submitted, not when carried out, so a "dropped" line for the same caller may
        // follow.
        log(who, unit->place().name(), what);
        return m_gate.submit(queue);
    }
    if (!m_gate.submitLong(queue))
        return respond(errorResponse(
            409, QStringLiteral("a firmware run is under way already: one at a time; nothing "
                                "was sent")));
    // Set only after the gate has accepted the run: a refused one must not displace the unit of
    // the run under way.
    m_longUnit = unit;
    log(who, unit->place().name(), what);
}

void WebApi::logRefusal(const HttpRequest &request, const HttpResponse &response)
{
    if (response.status < 400 || !request.path.startsWith("/api/"))
        return;
    // Started at the first refusal, since elapsed() needs a running clock.
    if (!m_refusalClock.isValid())
        m_refusalClock.start();
    // Asked only after the filter above, so ordinary answers and page requests do not use up the
    // allowance for refusals.
    if (!m_refusalPace.take(m_refusalClock.elapsed()))
        return;
    // The method and path are the client's: only printable characters of them, not all.
    const auto printable = [](const QByteArray &bytes, qsizetype most) {
        // Latin-1 gives one character per byte, so the cut cannot split one. Line breaks go with
        // the other control characters, which keeps each refusal on a single log line.
        QString text = QString::fromLatin1(bytes.left(most));
        text.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() > 0x7e; });
        return text;
    };
    // A body without an "error" text gives an empty reason, and the line is still written.
    QString why = QJsonDocument::fromJson(response.body)[QStringLiteral("error")].toString();
    // The reason may repeat text from the client, such as the Host it named, so control characters
    // are removed here as well.
    why.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    const QString line = QStringLiteral("vesk-web: refused %1 %2 from %3 (%4): %5\n")
                             .arg(printable(request.method, 8), printable(request.path, 96),
                                  request.client.toString())
                             .arg(response.status)
                             .arg(why.left(200));
    // Written before the new line, so that the count stands where the omitted lines would have
    // been.
    if (const qint64 leftOut = m_refusalPace.takeLeftOut())
        std::fprintf(stderr, "vesk-web: %lld more refused requests were not logged\n",
                     static_cast<long long>(leftOut));
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// With an empty unit its leading space is left out too, so no double space appears before what.
void WebApi::log(const Caller &who, const QString &unit, const QString &what) const
{
    const QString line = QStringLiteral("vesk-web: %1%2 %3\n")
                             .arg(who.text(), unit.isEmpty() ? QString() : u' ' + unit, what);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace vesk::web
