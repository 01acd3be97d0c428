// SPDX-License-Identifier: GPL-3.0-or-later
#include "forgetunit.h"

#include "discovery.h"
#include "fleetmain.h"
#include "mosquittoclient.h"
#include "servedunits.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace vesk::fleet {

namespace {

constexpr int BrokerWaitMs = 30000;

int fail(const QString &why)
{
    std::fputs(("vesk-web: " + why + "\n").toLocal8Bit().constData(), stderr);
    return 1;
}

// Runs the event loop until done() holds or the time runs out.
bool waitFor(const std::function<bool()> &done, MqttClient &client)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto look = [&] {
        if (done())
            loop.quit();
    };
    // loop is the context object, so both connections end with it, and the references that look
    // holds are not used after the return.
    QObject::connect(&client, &MqttClient::connected, &loop, look);
    QObject::connect(&client, &MqttClient::received, &loop, look);
    limit.start(BrokerWaitMs);
    // Asked before waiting, as the signal may have come already, and a quit() on a loop that does
    // not run yet has no effect.
    if (!done())
        loop.exec();
    return done();
}

} // namespace

void clearUnitTopics(MqttClient &client, const QString &site, const QString &level,
                     const UnitReport &unit)
{
    for (const char *leaf : {"state", "memories", "config", "day"})
        client.publish(unitTopic(site, level, leaf), {}, true);
    // The messages are built from the unit's report only for their topics; their own payloads are
    // not used.
    for (const DiscoveryMessage &message : discoveryMessages(site, level, unit))
        client.publish(message.topic, {}, true);
}

int runForgetUnit(const MqttOptions &options, const QString &dataFolder)
{
    const QString &level = options.forgetUnit;
    ServedUnits served(dataFolder);
    const QMap<QString, UnitReport> units = served.all();
    if (!units.contains(level))
        return fail(
            QStringLiteral("unit %1 was never served by this site (%2)").arg(level, served.path()));
    QString why;
    std::optional<MqttSession> session = mqttSession(options, dataFolder, &why);
    if (!session)
        return fail(why);
    // A broker ends the older of two connections with the same client id, so an id of its own,
    // with the process id in it, keeps this command from cutting off a running session of the
    // site.
    session->clientId = QStringLiteral("vesk-web-%1-forget-%2")
                            .arg(options.site)
                            .arg(QCoreApplication::applicationPid());
    session->willTopic.clear();
    MosquittoClient client;
    // Messages of one client reach the broker in order: once the marker comes back, the broker
    // has taken the cleared topics before it.
    const QByteArray marker = unitTopic(options.site, level, "forgotten");
    bool heard = false;
    // Connected before waitFor() adds its own slot to the same signal: slots run in the order they
    // were connected, so heard is up to date when the wait looks at it.
    QObject::connect(&client, &MqttClient::received, &client,
                     [&](const QByteArray &topic, const QByteArray &, bool) {
                         heard = heard || topic == marker;
                     });
    // Asked for before the marker goes out: it is published without retain, so a later
    // subscription would miss it.
    client.subscribe(marker);
    if (!client.start(*session, &why))
        return fail(why);
    if (!waitFor([&] { return client.isConnected(); }, client))
        return fail(QStringLiteral("the broker could not be reached: nothing was cleared"));
    clearUnitTopics(client, options.site, level, units[level]);
    client.publish(marker, "{}", false);
    if (!waitFor([&] { return heard; }, client))
        return fail(QStringLiteral("the broker did not confirm the clearing: try again"));
    // Struck from the record last: after an earlier failure the unit is still in served, so the
    // command can be run again, which the check at the top would otherwise refuse.
    if (!served.forget(level, &why))
        return fail(why);
    std::fputs(QStringLiteral("unit %1 forgotten: its retained topics and discovery on the "
                              "broker are cleared\n")
                   .arg(level)
                   .toLocal8Bit()
                   .constData(),
               stdout);
    return 0;
}

} // namespace vesk::fleet
