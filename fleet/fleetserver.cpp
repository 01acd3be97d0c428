// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleetserver.h"

#include "topics.h"

#include <QFile>
#include <QHash>
#include <QTimer>

// Serves the fleet page and keeps it current. Messages from the broker go into m_store and mark
// their site as changed; flush() then broadcasts each marked site to the listening pages. wrap()
// puts the page's files and /api/fleet in front of the existing request handler, so a page can
// fetch the whole state there and follow it through events.
static void registerFleetPage()
{
    // The macro declares a function of the global namespace and cannot be used inside another one,
    // hence this helper outside vesk::fleet.
    Q_INIT_RESOURCE(fleetpage);
}

namespace vesk::fleet {

FleetServer::FleetServer(MqttClient &client, web::WebApi &api,
                         std::function<void(const QString &)> say, QObject *parent)
    : QObject(parent), m_client(client), m_api(api), m_say(std::move(say))
{
    // The # wildcard takes in every level below the root, so one subscription covers all sites and
    // units.
    m_client.subscribe(QByteArray(TopicRoot) + "/#");
    connect(&m_client, &MqttClient::received, this,
            [this](const QByteArray &topic, const QByteArray &payload, bool) {
                received(topic, payload);
            });
    connect(&m_client, &MqttClient::connected, this, [this] { brokerChanged(true); });
    connect(&m_client, &MqttClient::disconnected, this, [this] { brokerChanged(false); });
}

void FleetServer::wrap(web::HttpHandlers &handlers)
{
    // Copied before the handler is replaced; calling handlers.request from the new one would call
    // itself without end.
    const auto inner = handlers.request;
    handlers.request = [this, inner](const web::HttpRequest &request, web::HttpResponder respond) {
        // Paths outside /api/ are answered from the page's files without a login and never reach
        // the inner handler.
        if (!request.path.startsWith("/api/"))
            return respond(fleetPageFile(request.method, request.path));
        if (request.path != "/api/fleet")
            return inner(request, respond);
        if (request.method != "GET")
            return respond(web::errorResponse(405, QStringLiteral("GET only")));
        if (!m_api.authorised(request))
            return respond(
                web::errorResponse(401, QStringLiteral("log in first, or send a token")));
        respond(web::jsonResponse(
            200, QJsonObject{{"broker", m_client.isConnected()}, {"sites", m_store.sitesJson()}}));
    };
}

void FleetServer::received(const QByteArray &topic, const QByteArray &payload)
{
    const QString site = m_store.take(topic, payload);
    if (site.isEmpty())
        return;
    // Sites are collected in a set and one flush is queued for the next turn of the event loop:
    // five messages for one site handled before it runs give one broadcast, not five.
    m_dirty.insert(site);
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, &FleetServer::flush);
}

void FleetServer::flush()
{
    // The flag is cleared and the set emptied before broadcasting, so a message that arrives
    // meanwhile queues a new flush instead of being lost.
    m_flushScheduled = false;
    const QSet<QString> dirty = std::exchange(m_dirty, {});
    for (const QString &site : dirty)
        m_api.events().broadcast(
            {{"event", "site"}, {"name", site}, {"site", m_store.siteJson(site)}});
}

void FleetServer::brokerChanged(bool connected)
{
    m_say(connected ? QStringLiteral("broker: connected, watching the fleet")
                    : QStringLiteral("broker: away; the page says so and waits"));
    m_api.events().broadcast({{"event", "broker"}, {"connected", connected}});
}

web::HttpResponse fleetPageFile(const QByteArray &method, const QByteArray &path)
{
    static const QHash<QByteArray, QPair<QString, QByteArray>> files{
        {"/", {QStringLiteral(":/fleet/index.html"), "text/html; charset=utf-8"}},
        {"/index.html", {QStringLiteral(":/fleet/index.html"), "text/html; charset=utf-8"}},
        {"/fleet.css", {QStringLiteral(":/fleet/fleet.css"), "text/css; charset=utf-8"}},
        {"/fleet.js", {QStringLiteral(":/fleet/fleet.js"), "text/javascript; charset=utf-8"}},
    };
    // A static's initialiser runs once, so the resource is registered on the first call, before
    // any file is opened.
    static const bool registered = (registerFleetPage(), true);
    Q_UNUSED(registered);
    // Only these exact paths are served; the request's path is never used as a file name.
    const auto found = files.constFind(path);
    if (found == files.constEnd())
        return web::errorResponse(404, QStringLiteral("not found"));
    // The path is judged before the method: POST to / gives 405, POST to an unknown path 404.
    if (method != "GET" && method != "HEAD")
        return web::errorResponse(405, QStringLiteral("GET only"));
    QFile file(found->first);
    if (!file.open(QIODevice::ReadOnly))
        return web::errorResponse(404, QStringLiteral("not found"));
    web::HttpResponse response;
    response.contentType = found->second;
    response.body = method == "HEAD" ? QByteArray() : file.readAll();
    // no-cache lets a browser keep a copy but makes it ask again before using it, so an updated
    // page is picked up.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), "no-cache"));
    return response;
}

} // namespace vesk::fleet
