// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "broker.h"
#include "webserver.h"

#include <csignal>

// Stores BrokerPassword as site's broker password (--set-mqtt-password).
inline bool storeBrokerPassword(const WebSite &site)
{
    QProcess store;
    store.start(QStringLiteral(VESK_WEB_PATH),
                {"--set-mqtt-password", "--data-folder", site.dataFolder()});
    store.waitForStarted();
    store.write(QByteArray(BrokerPassword) + '\n');
    store.closeWriteChannel();
    return store.waitForFinished(30000) && store.exitCode() == 0;
}

// A beacon site on the test's broker (at url, the plain listener by default): vesk-web with one
// simulated unit (webserver.h), its broker password stored, publishing as site NAME (also its
// broker user), with a keep-alive of 5 s.
inline bool startSite(WebSite &site, const Broker &broker, const QString &name,
                      const QStringList &more = {}, const QStringList &simArguments = {},
                      const QString &url = {})
{
    return storeBrokerPassword(site) &&
           site.start(simArguments,
                      QStringList{"--mqtt", url.isEmpty() ? broker.url() : url, "--site", name,
                                  "--mqtt-user", name, "--mqtt-keepalive", "5"} +
                          more);
}

// A client of the test's own on the broker, connected.
inline bool connectClient(vesk::fleet::MosquittoClient &client, const Broker &broker,
                          const QString &user, const QByteArray &filter, Heard *heard)
{
    if (heard)
        heard->listen(client);
    if (!filter.isEmpty())
        client.subscribe(filter);
    QString why;
    return client.start(broker.session(user), &why) &&
           QTest::qWaitFor([&] { return client.isConnected(); }, 15000);
}

inline QJsonObject jsonOf(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// vesk-web --fleet on the test's broker (at url, the plain listener by default), as user
// "fleet", with no unit of its own.
inline bool startFleet(WebSite &fleet, const Broker &broker, const QStringList &more = {},
                       const QString &url = {})
{
    if (!storeBrokerPassword(fleet))
        return false;
    fleet.scanning = true; // no --device: the fleet serves none
    return fleet.start({}, QStringList{"--fleet", "--mqtt", url.isEmpty() ? broker.url() : url,
                                       "--mqtt-user", "fleet", "--mqtt-keepalive", "5"} +
                               more);
}
