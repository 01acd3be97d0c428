// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleetserver.h"

#include "topics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTimer>

// Keeps the fleet's page in step with what the broker sends. A message goes through received into
// the store, which names the site it concerns; flush later broadcasts the touched sites and days
// together and starts the save timer. serve answers the page's files and the whole list at
// /api/fleet. m_dirty and m_dirtyDays hold what waits for flush, and m_shown the sites the page
// counts as known. The saved state is loaded before the subscription, so new messages come on top
// of it.
static void registerFleetPage()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stands outside and
    // fleetPageFile calls it.
    Q_INIT_RESOURCE(fleetpage);
}

namespace vesk::fleet {

// An empty data folder leaves m_savePath empty, and load and save then do nothing: the fleet is
// known only while the process runs.
FleetServer::FleetServer(MqttClient &client, FleetHost &host, const QString &dataFolder,
                         std::function<void(const QString &)> say, QObject *parent)
    : QObject(parent), m_client(client), m_host(host), m_say(std::move(say)),
      m_savePath(dataFolder.isEmpty() ? QString()
                                      : QDir(dataFolder).filePath(QStringLiteral("fleet.json")))
{
    load();
    m_save.setSingleShot(true);
    m_save.setInterval(SaveMs);
    connect(&m_save, &QTimer::timeout, this, &FleetServer::save);
    m_confirm.setSingleShot(true);
    m_confirm.setInterval(ConfirmMs);
    connect(&m_confirm, &QTimer::timeout, this, &FleetServer::confirmSites);
    m_client.subscribe(QByteArray(TopicRoot) + "/#");
    connect(&m_client, &MqttClient::received, this,
            [this](const QByteArray &topic, const QByteArray &payload, bool) {
                received(topic, payload);
            });
    connect(&m_client, &MqttClient::connected, this, [this] { brokerChanged(true); });
    connect(&m_client, &MqttClient::disconnected, this, [this] { brokerChanged(false); });
}

FleetServer::~FleetServer()
{
    // A running timer means changes that are not on disk yet; without this they would be lost at
    // exit.
    if (m_save.isActive())
        save();
}

void FleetServer::load()
{
    QFile file(m_savePath);
    if (m_savePath.isEmpty() || file.size() > MaxSavedBytes || !file.open(QIODevice::ReadOnly))
        return;
    // A file that is not valid JSON gives an empty object here, not an error.
    m_store.restore(QJsonDocument::fromJson(file.read(MaxSavedBytes)).object());
    const QJsonArray sites = m_store.sitesJson();
    // Restored sites count as shown, so flush does not take them for newly listed and does report
    // it when one is no longer listed.
    for (const QJsonValue &site : sites)
        m_shown.insert(site["name"].toString());
    m_say(QStringLiteral("fleet: %1 sites known from %2, offline until they say otherwise")
              .arg(sites.size())
              .arg(m_savePath));
}

void FleetServer::save()
{
    if (m_savePath.isEmpty())
        return;
    QDir().mkpath(QFileInfo(m_savePath).path());
    // QSaveFile writes beside the target and replaces it only in commit, so a failed write leaves
    // the former file as it was.
    QSaveFile file(m_savePath);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(m_store.saved()).toJson(QJsonDocument::Compact)) < 0 ||
        !file.commit())
        m_say(
            QStringLiteral("fleet: %1 cannot be written: %2").arg(m_savePath, file.errorString()));
}

// Runs ConfirmMs after the broker's connection came up, for the sites the store has still been
// waiting for since brokerChanged called expect.
void FleetServer::confirmSites()
{
    const QStringList offline = m_store.expired();
    for (const QString &site : offline)
        m_dirty.insert(site);
    if (!offline.isEmpty()) {
        m_say(QStringLiteral("fleet: %1 sites did not say they are online after the broker "
                             "came back: shown offline")
                  .arg(offline.size()));
        // Called directly, not scheduled. If a flush was already waiting, it will find both sets
        // empty and send nothing.
        flush();
    }
}

void FleetServer::serve()
{
    m_host.routeFirst([this](const HostRequest &request) -> std::optional<HostAnswer> {
        // Every path outside /api/ ends here, unknown ones with 404, so the server's own pages are
        // not reached. Under /api/ only /api/fleet is taken, and the rest goes on to the server's
        // routes.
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
    QString dayOf;
    const QString site = m_store.take(topic, payload, &dayOf);
    if (site.isEmpty())
        return;
    // A day changes no site's view: it goes to the page on its own.
    if (dayOf.isEmpty())
        m_dirty.insert(site);
    else
        m_dirtyDays.insert({site, dayOf});
    // One flush serves all messages handled before the event loop reaches the timer: ten messages
    // for one site in a row give one broadcast.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, &FleetServer::flush);
}

void FleetServer::flush()
{
    m_flushScheduled = false;
    // The sets are emptied before anything is sent, so a change that comes in meanwhile waits for
    // the next flush and is not lost.
    const QSet<QString> dirty = std::exchange(m_dirty, {});
    // A day of a site that is not listed is dropped here but stays in the store, and goes out
    // below once the site is listed. If both happen in one flush, the day is sent twice, the
    // second time after its site.
    for (const auto &[site, unit] : std::exchange(m_dirtyDays, {}))
        if (m_store.listed(site))
            broadcastDay(site, unit);
    for (const QString &site : dirty) {
        // A site that is not listed, and never was, is not news to the page.
        const bool listed = m_store.listed(site);
        // remove tells whether the page knew the site: one that has just left the list is
        // broadcast a last time, and later changes to it are passed over.
        if (!listed && !m_shown.remove(site))
            continue;
        const bool newlyListed = listed && !m_shown.contains(site);
        if (listed)
            m_shown.insert(site);
        m_host.broadcast({{"event", "site"}, {"name", site}, {"site", m_store.siteJson(site)}});
        // The days that came before the site said its status.
        if (newlyListed)
            for (const QString &unit : m_store.unitsWithDays(site))
                broadcastDay(site, unit);
    }
    // A running timer is not started again, or a steady flow of messages would put the save off
    // for ever. Days alone do not start it.
    if (!dirty.isEmpty() && !m_save.isActive())
        m_save.start();
}

void FleetServer::broadcastDay(const QString &site, const QString &unit)
{
    const QJsonObject day = m_store.dayJson(site, unit);
    // A null day tells the page that the store holds none for this unit.
    m_host.broadcast({{"event", "day"},
                      {"site", site},
                      {"unit", unit},
                      {"day", day.isEmpty() ? QJsonValue() : QJsonValue(day)}});
}

void FleetServer::brokerChanged(bool connected)
{
    if (connected) {
        // The store has to start expecting before the timer runs, since confirmSites asks it which
        // sites stayed silent. Another connection starts the full time again.
        m_store.expect();
        m_confirm.start();
    }
    m_say(connected ? QStringLiteral("broker: connected, watching the fleet")
                    : QStringLiteral("broker: away; the page says so and waits"));
    m_host.broadcast({{"event", "broker"}, {"connected", connected}});
}

HostAnswer fleetPageFile(const QByteArray &method, const QByteArray &path)
{
    // A path is looked up whole in this table and never made into a file name, so a new page file
    // needs an entry here as well as in the resource.
    static const QHash<QByteArray, QPair<QString, QByteArray>> files{
        {"/", {QStringLiteral(":/fleet/index.html"), "text/html; charset=utf-8"}},
        {"/index.html", {QStringLiteral(":/fleet/index.html"), "text/html; charset=utf-8"}},
        {"/fleet.css", {QStringLiteral(":/fleet/fleet.css"), "text/css; charset=utf-8"}},
        {"/fleet.js", {QStringLiteral(":/fleet/fleet.js"), "text/javascript; charset=utf-8"}},
        {"/dayview.js", {QStringLiteral(":/fleet/dayview.js"), "text/javascript; charset=utf-8"}},
    };
    // A static's initialiser runs once, so the resource is registered at the first request, before
    // any ":/fleet/" file is opened.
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
    // HEAD gets the same status and headers as GET, without the body.
    answer.body = method == "HEAD" ? QByteArray() : file.readAll();
    // Unlike the no-store of jsonAnswer, no-cache lets the browser keep the file but makes it ask
    // again before each use.
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return answer;
}

} // namespace vesk::fleet
