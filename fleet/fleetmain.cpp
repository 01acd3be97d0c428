// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleetmain.h"

#include "discovery.h"
#include "fleetserver.h"
#include "mosquittoclient.h"
#include "mqttcommands.h"
#include "publisher.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QSysInfo>

namespace vesk::fleet {

// Sets up the broker side that the options ask for. mqttSession checks the options and fills in
// the connection's values; MqttSide::start adds the client id and builds either the fleet's server
// or a site's publisher, with its commands if wanted, before it starts the client. Requests and
// new units reach these objects through the FleetHost. unitsStarted is called on the finished
// object and concerns the publisher alone.
MqttSide::~MqttSide() = default;

std::optional<MqttSession> mqttSession(const MqttOptions &options, const QString &dataFolder,
                                       QString *why)
{
    // The client id and the last will stay unset here; they differ between a site and the fleet,
    // and the caller fills them in.
    MqttSession session;
    session.host = options.broker.host;
    session.port = options.broker.port;
    session.tls = options.broker.tls;
    session.caFile = options.caFile;
    // An empty answer from checkMqttCaFile means that the file can be used; any other is the
    // reason and stays in why, which must therefore not be null.
    if (!options.caFile.isEmpty() && !(*why = checkMqttCaFile(options.caFile)).isEmpty())
        return std::nullopt;
    session.keepAliveS = options.keepAliveS;
    session.user = options.user;
    // The password is read only for a named user, so an anonymous session needs none in the data
    // folder.
    if (!options.user.isEmpty()) {
        const auto password = readMqttPassword(dataFolder, why);
        if (!password)
            return std::nullopt;
        session.password = *password;
    }
    return session;
}

void MqttSide::unitsStarted()
{
    if (m_publisher)
        m_publisher->unitsStarted();
}

namespace {

// DELETE /api/site/units/SERIAL: Publisher::forget, for a caller the server lets change things
// (the server has checked the request's Host and Origin).
void routeForget(Publisher &publisher, FleetHost &host)
{
    // The checks run in the order path, method, login, unit: a GET gets 405 even without a login,
    // and a caller who is not logged in learns nothing about a unit's name. Other paths go on to
    // the next routes.
    static const QByteArray prefix = "/api/site/units/";
    host.routeFirst([&publisher](const HostRequest &request) -> std::optional<HostAnswer> {
        if (!request.path.startsWith(prefix))
            return std::nullopt;
        if (request.method != "DELETE")
            return errorAnswer(405, QStringLiteral("DELETE only"));
        if (!request.authorised())
            return errorAnswer(401, QStringLiteral("log in first, or send a token"));
        // The rest of the path is the unit: "/api/site/units/A1" gives "A1".
        const QString level = QString::fromUtf8(request.path.mid(prefix.size()));
        QString why;
        if (!isTopicLevel(level))
            return errorAnswer(404, QStringLiteral("no such unit"));
        // A refusal by the publisher is answered with 409 and its own reason.
        if (!publisher.forget(level, &why))
            return errorAnswer(409, why);
        return jsonAnswer(200, QJsonObject{{"forgotten", level}});
    });
}

} // namespace

std::unique_ptr<MqttSide> MqttSide::start(const MqttOptions &options, const QString &dataFolder,
                                          FleetHost &host, std::function<void(const QString &)> say,
                                          QString *why)
{
    std::optional<MqttSession> made = mqttSession(options, dataFolder, why);
    if (!made)
        return nullptr;
    MqttSession &session = *made;
    std::unique_ptr<MqttSide> side(new MqttSide);
    auto *client = new MosquittoClient(side.get());
    side->m_client = client;
    QObject::connect(client, &MqttClient::disconnected, side.get(), [say](const QString &reason) {
        say(QStringLiteral("broker: %1; trying again").arg(reason));
    });
    if (options.fleet) {
        // A broker drops a client when another connects with the same id. The host name and
        // process id keep several fleet servers on one broker apart, while a site has one fixed
        // id.
        session.clientId = QStringLiteral("vesk-fleet-%1-%2")
                               .arg(topicLevelOf(QSysInfo::machineHostName()))
                               .arg(QCoreApplication::applicationPid());
        auto *server = new FleetServer(*client, host, dataFolder, say, side.get());
        server->serve();
    } else {
        session.clientId = QStringLiteral("vesk-web-%1").arg(options.site);
        // The broker publishes the last will when the connection breaks without a proper goodbye.
        // Topic and payload are those that discoveryMessages names for availability, so Home
        // Assistant then shows the site's units as unavailable.
        session.willTopic = siteTopic(options.site, "status");
        session.willPayload = "offline";
        auto *publisher = new Publisher(*client, options.site, dataFolder, say, side.get());
        side->m_publisher = publisher;
        say(QStringLiteral("broker: Home Assistant's discovery goes to homeassistant/+/%1/#, "
                           "which the broker's access list must let this site write")
                .arg(discoveryNode(options.site)));
        routeForget(*publisher, host);
        // The signal carries only the number; the unit and its keying watch are fetched from the
        // host when it arrives.
        QObject::connect(&host, &FleetHost::unitAdded, publisher, [&host, publisher](int number) {
            publisher->addUnit(number, host.unit(number), host.keying(number));
        });
        if (options.commands)
            new MqttCommands(*client, *publisher, host, side.get());
    }
    // The client starts last: the session's id and will have to be complete, and the handlers and
    // the fleet's subscription in place, before messages can arrive. On failure the side is
    // destroyed with the return.
    if (!client->start(session, why))
        return nullptr;
    say(QStringLiteral("broker: %1://%2:%3 as %4, site %5%6, client id %7")
            .arg(options.broker.tls ? "mqtts" : "mqtt", options.broker.host)
            .arg(options.broker.port)
            .arg(options.user.isEmpty() ? QStringLiteral("anonymous") : options.user,
                 options.fleet ? QStringLiteral("(fleet)") : options.site,
                 options.commands ? QStringLiteral(", commands on") : QString(),
                 client->clientId()));
    return side;
}

} // namespace vesk::fleet
