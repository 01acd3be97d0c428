// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqttcommands.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace vesk::fleet {

// Turns messages arriving on a site's set topics into host API requests and publishes each outcome
// as JSON. The constructor subscribes and connects the signal; received() filters the topic, then
// either refuses with a status of its own or passes the route from commandRoute() to perform().
// The host's callback completes the same result object, and refusals and host answers both leave
// through answer(). A count of outstanding commands per unit number, raised in perform() and
// lowered in the callback, limits what received() lets through.
std::optional<CommandRoute> commandRoute(const QList<QByteArray> &action, QString *why)
{
    const QByteArray verb = action.value(0);
    const bool slotted = action.size() == 2 && !action[1].isEmpty() && action[1].size() <= 16;
    if (verb == "memory" && slotted)
        return CommandRoute{"PUT", "memories/" + action[1]};
    if (verb == "play" && slotted)
        return CommandRoute{"POST", "play/" + action[1]};
    if (verb == "send" && action.size() == 1)
        return CommandRoute{"POST", "send"};
    if (verb == "config" && action.size() == 1)
        return CommandRoute{"PUT", "config"};
    *why = verb == "firmware"
               ? QStringLiteral("firmware is never taken over MQTT; nothing was sent")
               : QStringLiteral("unknown action: give set/memory/M, set/play/M, set/send or "
                                "set/config; nothing was sent");
    return std::nullopt;
}

MqttCommands::MqttCommands(MqttClient &client, Publisher &publisher, FleetHost &host,
                           QObject *parent)
    : QObject(parent), m_client(client), m_publisher(publisher), m_host(host)
{
    // In MQTT "#" also matches the level above it, so a bare ".../set" arrives too; the level
    // count in received() drops it.
    m_client.subscribe(siteTopic(publisher.site(), "+/set/#"));
    connect(&m_client, &MqttClient::received, this, &MqttCommands::received);
}

void MqttCommands::received(const QByteArray &topic, const QByteArray &payload, bool retained)
{
    // "set/send" makes five levels and "set/memory/2" six; other shapes are dropped without an
    // answer.
    const QList<QByteArray> levels = topic.split('/');
    // vesk / SITE / UNIT / set / ACTION...
    if (levels.size() < 5 || levels.size() > 6 || levels[0] != TopicRoot ||
        levels[1] != m_publisher.site().toUtf8() || levels[3] != "set")
        return;
    const QString unitLevel = QString::fromUtf8(levels[2]);
    const QList<QByteArray> action = levels.mid(4);
    // Built before the checks so that every refusal carries the action, and the id if usable.
    QJsonObject result{{"action", QString::fromUtf8(action.join('/').left(64))}};
    // A payload that is not a JSON object gives an empty one here, hence no id; the raw bytes are
    // still what perform() forwards.
    const QJsonObject request = QJsonDocument::fromJson(payload).object();
    const QJsonValue id = request.value("id");
    if ((id.isString() && id.toString().size() <= 64) || id.isDouble())
        result.insert("id", id);
    const auto refuse = [&](int status, const QString &why) {
        result.insert("status", status);
        result.insert("error", why);
        answer(unitLevel, result);
    };
    if (retained)
        return refuse(400, QStringLiteral("a retained command is not taken (it would run again "
                                          "at every reconnect); nothing was sent"));
    if (payload.size() > m_host.actionLimit())
        return refuse(413, QStringLiteral("the payload is larger than the %1 bytes a command "
                                          "takes; nothing was sent")
                               .arg(m_host.actionLimit()));
    QString why;
    const auto route = commandRoute(action, &why);
    if (!route)
        return refuse(404, why);
    int number = 0;
    if (!m_publisher.unitAt(unitLevel, &number))
        return refuse(404, QStringLiteral("no unit %1 on site %2; nothing was sent")
                               .arg(unitLevel.left(64), m_publisher.site()));
    // value() reads 0 for a unit with no entry and adds none; with 8 outstanding, the ninth is
    // refused.
    if (m_waiting.value(number) >= MaxWaiting)
        return refuse(429, QStringLiteral("unit %1 has %2 commands from the broker waiting: "
                                          "this one was not taken; nothing was sent")
                               .arg(unitLevel.left(64))
                               .arg(MaxWaiting));
    perform(unitLevel, number, *route, payload, result);
}

void MqttCommands::perform(const QString &unit, int number, const CommandRoute &route,
                           const QByteArray &payload, const QJsonObject &result)
{
    HostRequest call;
    call.method = route.method;
    call.path = "/api/units/" + QByteArray::number(number) + '/' + route.path;
    call.body = payload;
    // Counted before the hand-over, so the callback's decrement finds its increment even if the
    // host answers within the call.
    ++m_waiting[number];
    const QPointer<MqttCommands> self(this);
    m_host.perform(call, [self, unit, number, result](const HostAnswer &response) {
        if (!self)
            return;
        // Dropping the entry at zero keeps only units with outstanding commands in the hash.
        if (--self->m_waiting[number] <= 0)
            self->m_waiting.remove(number);
        QJsonObject answer = result;
        const QJsonDocument body = QJsonDocument::fromJson(response.body);
        answer.insert("status", response.status);
        if (response.status == 200)
            answer.insert("result",
                          body.isArray() ? QJsonValue(body.array()) : QJsonValue(body.object()));
        else
            answer.insert("error", body.object().value("error"));
        self->answer(unit, answer);
    });
}

void MqttCommands::answer(const QString &unit, const QJsonObject &result)
{
    // Not retained, so a later subscriber is not handed an old result.
    m_client.publish(unitTopic(m_publisher.site(), unit, "result"),
                     QJsonDocument(result).toJson(QJsonDocument::Compact), false);
}

} // namespace vesk::fleet
