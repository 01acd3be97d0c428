// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleetserver.h"

#include "topics.h"

#include <QFile>
#include <QHash>
#include <QTimer>

static void registerFleetPage()
{
    Q_INIT_RESOURCE(fleetpage);
}

namespace vesk::fleet {

FleetServer::FleetServer(MqttClient &client, FleetHost &host,
                         std::function<void(const QString &)> say, QObject *parent)
    : QObject(parent), m_client(client), m_host(host), m_say(std::move(say))
{
    m_client.subscribe(QByteArray(TopicRoot) + "/#");
    connect(&m_client, &MqttClient::received, this,
            [this](const QByteArray &topic, const QByteArray &payload, bool) {
                received(topic, payload);
            });
    connect(&m_client, &MqttClient::connected, this, [this] { brokerChanged(true); });
    connect(&m_client, &MqttClient::disconnected, this, [this] { brokerChanged(false); });
}

void FleetServer::serve()
{
    m_host.routeFirst([this](const HostRequest &request) -> std::optional<HostAnswer> {
        if (!request.path.startsWith("/api/"))
            return fleetPageFile(request.method, request.path);
        if (request.path != "/api/fleet")
            return std::nullopt;
        if (request.method != "GET")
            return errorAnswer(405, QStringLiteral("GET only"));
        if (!request.authorised())
            return errorAnswer(401, QStringLiteral("log in first, or send a token"));
        return jsonAnswer(
            200, QJsonObject{{"broker", m_client.isConnected()}, {"sites", m_store.sitesJson()}});
    });
}

void FleetServer::received(const QByteArray &topic, const QByteArray &payload)
{
    const QString site = m_store.take(topic, payload);
    if (site.isEmpty())
        return;
    m_dirty.insert(site);
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, &FleetServer::flush);
}

void FleetServer::flush()
{
    m_flushScheduled = false;
    const QSet<QString> dirty = std::exchange(m_dirty, {});
    for (const QString &site : dirty)
        m_host.broadcast({{"event", "site"}, {"name", site}, {"site", m_store.siteJson(site)}});
}

void FleetServer::brokerChanged(bool connected)
{
    m_say(connected ? QStringLiteral("broker: connected, watching the fleet")
                    : QStringLiteral("broker: away; the page says so and waits"));
    m_host.broadcast({{"event", "broker"}, {"connected", connected}});
}

HostAnswer fleetPageFile(const QByteArray &method, const QByteArray &path)
{
    static const QHash<QByteArray, QPair<QString, QByteArray>> files{
        {"/", {QStringLiteral(":/fleet/index.html"), "text/html; charset=utf-8"}},
        {"/index.html", {QStringLiteral(":/fleet/index.html"), "text/html; charset=utf-8"}},
        {"/fleet.css", {QStringLiteral(":/fleet/fleet.css"), "text/css; charset=utf-8"}},
        {"/fleet.js", {QStringLiteral(":/fleet/fleet.js"), "text/javascript; charset=utf-8"}},
    };
    static const bool registered = (registerFleetPage(), true);
    Q_UNUSED(registered);
    const auto found = files.constFind(path);
    if (found == files.constEnd())
        return errorAnswer(404, QStringLiteral("not found"));
    if (method != "GET" && method != "HEAD")
        return errorAnswer(405, QStringLiteral("GET only"));
    QFile file(found->first);
    if (!file.open(QIODevice::ReadOnly))
        return errorAnswer(404, QStringLiteral("not found"));
    HostAnswer answer;
    answer.contentType = found->second;
    answer.body = method == "HEAD" ? QByteArray() : file.readAll();
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return answer;
}

} // namespace vesk::fleet
