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

HttpResponse jsonResponse(int status, const QJsonValue &value)
{
    HttpResponse response;
    response.status = status;
    response.body = value.isArray()
                        ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    response.headers.append(qMakePair(QByteArray("Cache-Control"), "no-store"));
    return response;
}

HttpResponse errorResponse(int status, const QString &message)
{
    return jsonResponse(status, QJsonObject{{"error", message}});
}

WebApi::WebApi(Credentials &credentials, WebConfig config, QObject *parent)
    : QObject(parent), m_credentials(credentials), m_config(std::move(config)),
      m_sessions([this] { return m_clock.elapsed(); }),
      m_throttle([this] { return m_clock.elapsed(); }), m_events(this),
      m_gate([this] { return unitsIdle(); })
{
    m_clock.start();
}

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
    handlers.request = [this](const HttpRequest &request, HttpResponder respond) {
        handle(request, respond);
    };
    handlers.upgrade = [this](const HttpRequest &request) { return upgrade(request); };
    handlers.accepted = [this](QWebSocket *socket, const HttpRequest &) { m_events.add(socket); };
    handlers.commonHeaders = securityHeaders();
    return handlers;
}

std::optional<Caller> WebApi::caller(const HttpRequest &request)
{
    const QString address = request.peer.toString();
    const QByteArray bearer = bearerToken(request.header("authorization"));
    if (!bearer.isEmpty())
        return m_credentials.checkToken(bearer) ? std::optional(Caller{"token", address})
                                                : std::nullopt;
    const QByteArray cookie = cookieValue(request.header("cookie"), SessionCookieName);
    if (!cookie.isEmpty() && m_sessions.use(cookie))
        return Caller{"session", address};
    return std::nullopt;
}

HttpResponse WebApi::upgrade(const HttpRequest &request)
{
    if (request.path != "/api/events")
        return errorResponse(404, QStringLiteral("no WebSocket here"));
    if (foreignOrigin(request.header("origin"), request.header("host"), request.secure))
        return errorResponse(403, QStringLiteral("the request comes from another site"));
    if (!caller(request))
        return errorResponse(401, QStringLiteral("log in first"));
    HttpResponse accepted;
    accepted.status = 101;
    return accepted;
}

void WebApi::handle(const HttpRequest &request, const HttpResponder &respond)
{
    if (!request.path.startsWith("/api/")) {
        respond(pageFile(request.method, request.path));
        return;
    }
    const bool changes = request.method != "GET" && request.method != "HEAD";
    if (changes && foreignOrigin(request.header("origin"), request.header("host"), request.secure))
        return respond(errorResponse(403, QStringLiteral("the request comes from another site")));
    if (request.path == "/api/login" && request.method == "POST")
        return login(request, respond);
    if (request.path == "/api/events")
        return respond(errorResponse(400, QStringLiteral("/api/events is a WebSocket")));
    const std::optional<Caller> who = caller(request);
    if (!who)
        return respond(errorResponse(401, QStringLiteral("log in first, or send a token")));
    if (request.path == "/api/logout" && request.method == "POST") {
        m_sessions.close(cookieValue(request.header("cookie"), SessionCookieName));
        HttpResponse response = jsonResponse(200, QJsonObject{{"logged_out", true}});
        response.headers.append(
            qMakePair(QByteArray("Set-Cookie"), sessionCookie({}, request.secure, 0)));
        return respond(response);
    }
    const QList<QByteArray> parts = request.path.mid(5).split('/');
    if (parts.value(0) == "units")
        return unitRoute(request, parts, *who, respond);
    respond(errorResponse(404, QStringLiteral("no such API route")));
}

void WebApi::perform(const HttpRequest &request, const Caller &who, const HttpResponder &respond)
{
    const QList<QByteArray> parts = request.path.mid(5).split('/');
    if (!request.path.startsWith("/api/") || parts.value(0) != "units" || parts.size() < 3)
        return respond(errorResponse(404, QStringLiteral("no such API route")));
    unitRoute(request, parts, who, respond);
}

void WebApi::login(const HttpRequest &request, const HttpResponder &respond)
{
    const QString address = request.peer.toString();
    if (const qint64 wait = m_throttle.waitMs(address); wait > 0) {
        HttpResponse response = errorResponse(
            429,
            QStringLiteral("too many failed logins: try again in %1 s").arg((wait + 999) / 1000));
        response.headers.append(
            qMakePair(QByteArray("Retry-After"), QByteArray::number((wait + 999) / 1000)));
        return respond(response);
    }
    const QJsonValue password = QJsonDocument::fromJson(request.body).object().value("password");
    if (!password.isString())
        return respond(errorResponse(400, QStringLiteral("password: a text is needed")));
    if (!m_credentials.checkPassword(password.toString().toUtf8())) {
        m_throttle.failed(address);
        log({"login", address}, {}, QStringLiteral("failed login"));
        return respond(errorResponse(401, QStringLiteral("wrong password")));
    }
    m_throttle.succeeded(address);
    log({"login", address}, {}, QStringLiteral("logged in"));
    HttpResponse response = jsonResponse(200, QJsonObject{{"logged_in", true}});
    response.headers.append(
        qMakePair(QByteArray("Set-Cookie"),
                  sessionCookie(m_sessions.open(), request.secure, m_sessions.idleMs() / 1000)));
    respond(response);
}

bool WebApi::unitsIdle() const
{
    return std::all_of(m_units.cbegin(), m_units.cend(),
                       [](const UnitConnection *unit) { return unit->pending() == 0; });
}

void WebApi::act(UnitConnection *unit, const Caller &who, const QString &what,
                 std::function<HttpResponse(UnitConnection &)> work, const HttpResponder &respond,
                 Length length)
{
    const bool isLong = length == Length::Long;
    auto response = std::make_shared<HttpResponse>();
    auto queue = [this, unit, work, response, respond, isLong] {
        unit->enqueue([work, response](UnitConnection &u) { *response = work(u); },
                      [this, response, respond, isLong](const std::optional<UnitFailure> &failure) {
                          if (!failure) {
                              respond(*response);
                          } else {
                              const bool away = failure->kind == UnitFailure::Kind::Away ||
                                                failure->kind == UnitFailure::Kind::Busy;
                              respond(errorResponse(away ? 409 : 502, failure->message));
                          }
                          if (isLong) {
                              m_gate.longFinished();
                              m_longUnit = nullptr;
                          }
                          m_gate.finished();
                      });
    };
    if (!isLong) {
        // Not kept waiting for the whole run.
        if (m_gate.longRunning() && unit == m_longUnit)
            return respond(errorResponse(
                409, QStringLiteral("%1: a firmware run is under way; nothing was sent")
                         .arg(unit->place().name())));
        log(who, unit->place().name(), what);
        return m_gate.submit(queue);
    }
    if (!m_gate.submitLong(queue))
        return respond(errorResponse(
            409, QStringLiteral("a firmware run is under way already: one at a time; nothing "
                                "was sent")));
    m_longUnit = unit;
    log(who, unit->place().name(), what);
}

void WebApi::log(const Caller &who, const QString &unit, const QString &what) const
{
    const QString line = QStringLiteral("vesk-web: %1%2 %3\n")
                             .arg(who.text(), unit.isEmpty() ? QString() : u' ' + unit, what);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace vesk::web
