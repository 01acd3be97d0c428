// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A beacon site on the test's broker: vesk-web with one simulated unit (webserver.h), its
// broker password stored with --set-mqtt-password, publishing as site NAME (also its broker
// user), with a keep-alive of 5 s.
#include "broker.h"
#include "webserver.h"

#include <csignal>

inline bool startSite(WebSite &site, const Broker &broker, const QString &name,
                      const QStringList &more = {}, const QStringList &simArguments = {})
{
    QProcess store;
    store.start(QStringLiteral(VESK_WEB_PATH),
                {"--set-mqtt-password", "--data-folder", site.dataFolder()});
    store.waitForStarted();
    store.write(QByteArray(BrokerPassword) + '\n');
    store.closeWriteChannel();
    if (!store.waitForFinished(30000) || store.exitCode() != 0)
        return false;
    return site.start(simArguments, QStringList{"--mqtt", broker.url(), "--site", name,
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
    client.start(broker.session(user));
    return QTest::qWaitFor([&] { return client.isConnected(); }, 15000);
}

inline QJsonObject jsonOf(const QByteArray &payload)
{
    return QJsonDocument::fromJson(payload).object();
}

// vesk-web --fleet on the test's broker, as user "fleet", with no unit of its own.
inline bool startFleet(WebSite &fleet, const Broker &broker)
{
    QProcess store;
    store.start(QStringLiteral(VESK_WEB_PATH),
                {"--set-mqtt-password", "--data-folder", fleet.dataFolder()});
    store.waitForStarted();
    store.write(QByteArray(BrokerPassword) + '\n');
    store.closeWriteChannel();
    if (!store.waitForFinished(30000) || store.exitCode() != 0)
        return false;
    fleet.scanning = true; // no --device: the fleet serves none
    return fleet.start(
        {}, {"--fleet", "--mqtt", broker.url(), "--mqtt-user", "fleet", "--mqtt-keepalive", "5"});
}
