// SPDX-License-Identifier: GPL-3.0-or-later
// The fleet's rules without a broker: the broker's address and options, the password file,
// the topics and payloads, Home Assistant's discovery against the keys its MQTT integration
// documents, the commands' routes and the back-off (the fleet's store: tst_fleetstore.cpp).
#include "discovery.h"
#include "mqttclient.h"
#include "mqttcommands.h"
#include "mqttoptions.h"
#include "weboptions.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace vesk::fleet;

class TestFleetRules : public QObject {
    Q_OBJECT
private slots:
    void brokerUrl_data();
    void brokerUrl();
    void options_data();
    void options();
    void passwordFileIsPrivate();
    void discoveryUsesDocumentedKeys();
    void discoveryKeepsNamesApart_data();
    void discoveryKeepsNamesApart();
    void commandRoutes_data();
    void commandRoutes();
    void backOffDoublesToItsBound();
};

void TestFleetRules::brokerUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host"); // empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << "mqtt://broker.example"
                           << "broker.example" << 1883 << false;
    QTest::newRow("port") << "mqtt://127.0.0.1:1884"
                          << "127.0.0.1" << 1884 << false;
    QTest::newRow("tls") << "mqtts://pi.local"
                         << "pi.local" << 8883 << true;
    QTest::newRow("tls port") << "MQTTS://pi.local:9883/"
                              << "pi.local" << 9883 << true;
    QTest::newRow("ipv6") << "mqtt://[::1]:1883"
                          << "::1" << 1883 << false;
    QTest::newRow("http") << "http://broker"
                          << "" << 0 << false;
    QTest::newRow("no host") << "mqtt://"
                             << "" << 0 << false;
    QTest::newRow("password in url") << "mqtt://u:secret@broker"
                                     << "" << 0 << false;
    QTest::newRow("path") << "mqtt://broker/vesk"
                          << "" << 0 << false;
    QTest::newRow("bare host") << "broker"
                               << "" << 0 << false;
}

void TestFleetRules::brokerUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QString why;
    const auto address = parseBrokerUrl(url, &why);
    QCOMPARE(address.has_value(), !host.isEmpty());
    if (!address) {
        QVERIFY(why.startsWith("--mqtt " + url + ": give mqtt://HOST[:PORT]"));
        // A password written into the URL is not repeated in the message's advice.
        return;
    }
    QCOMPARE(address->host, host);
    QCOMPARE(int(address->port), port);
    QCOMPARE(address->tls, tls);
}

void TestFleetRules::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: taken
    QTest::newRow("site publishes")
        << QStringList{"--mqtt", "mqtt://127.0.0.1", "--site", "hill-10m"} << "";
    QTest::newRow("fleet") << QStringList{"--mqtt", "mqtt://127.0.0.1", "--fleet"} << "";
    QTest::newRow("site name") << QStringList{"--mqtt", "mqtt://h", "--site", "a/b"}
                               << "vesk-web: --site a/b: give 1 to 64 of A-Z a-z 0-9 . _ -";
    QTest::newRow("wildcard site") << QStringList{"--mqtt", "mqtt://h", "--site", "#"}
                                   << "vesk-web: --site #: give 1 to 64 of A-Z a-z 0-9 . _ -";
    QTest::newRow("ca without tls") << QStringList{"--mqtt", "mqtt://h", "--mqtt-ca", "ca.pem"}
                                    << "vesk-web: --mqtt-ca needs an mqtts:// broker";
    QTest::newRow("commands without broker")
        << QStringList{"--mqtt-commands"}
        << "vesk-web: --mqtt-ca, --mqtt-user, --mqtt-commands and --fleet need --mqtt";
    QTest::newRow("fleet with units")
        << QStringList{"--mqtt", "mqtt://h", "--fleet", "--port", "3"}
        << "vesk-web: --fleet serves no units of its own: no --port, --device or "
           "--mqtt-commands with it";
    QTest::newRow("keep-alive 4") << QStringList{"--mqtt", "mqtt://h", "--mqtt-keepalive", "4"}
                                  << "vesk-web: --mqtt-keepalive 4: give whole seconds from 5 to "
                                     "3600";
    QTest::newRow("no password option")
        << QStringList{"--mqtt", "mqtt://h", "--mqtt-password", "x"}
        << "vesk-web: unknown option --mqtt-password (did you mean --set-mqtt-password?) (see "
           "vesk-web --help)";
}

void TestFleetRules::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    MqttOptions mqtt;
    MqttOptionGroup group(mqtt);
    const auto parsed = vesk::web::parseWebOptions(arguments, &group);
    QCOMPARE(parsed.message, error);
    QCOMPARE(parsed.options.has_value(), error.isEmpty());
    if (parsed.options)
        QVERIFY(isTopicLevel(mqtt.site)); // the host name's, by default
}

void TestFleetRules::passwordFileIsPrivate()
{
    QTemporaryDir folder;
    QString why;
    QVERIFY(!readMqttPassword(folder.path(), &why));
    QVERIFY(why.contains("--set-mqtt-password"));
    QVERIFY(storeMqttPassword(folder.path(), "pa ss", &why));
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(mqttPasswordPath(folder.path())).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    QCOMPARE(readMqttPassword(folder.path(), &why).value_or(""), QByteArray("pa ss"));
    // Readable by others: refused, not used.
    QFile::setPermissions(mqttPasswordPath(folder.path()), QFileDevice::ReadOwner |
                                                               QFileDevice::WriteOwner |
                                                               QFileDevice::ReadGroup);
    QVERIFY(!readMqttPassword(folder.path(), &why));
    QVERIFY(why.endsWith("may be read by others: make it mode 0600"));
}

void TestFleetRules::discoveryUsesDocumentedKeys()
{
    // The configuration variables of Home Assistant's MQTT binary sensor and sensor, and of
    // their device block.
    const QSet<QString> common{"availability",
                               "availability_mode",
                               "availability_template",
                               "availability_topic",
                               "device",
                               "device_class",
                               "enabled_by_default",
                               "encoding",
                               "entity_category",
                               "entity_picture",
                               "expire_after",
                               "force_update",
                               "icon",
                               "json_attributes_template",
                               "json_attributes_topic",
                               "name",
                               "payload_available",
                               "payload_not_available",
                               "platform",
                               "qos",
                               "state_topic",
                               "unique_id",
                               "value_template"};
    const QSet<QString> binary = common + QSet<QString>{"off_delay", "payload_off", "payload_on"};
    const QSet<QString> sensor =
        common + QSet<QString>{"last_reset_value_template", "options", "state_class",
                               "suggested_display_precision", "unit_of_measurement"};
    const QSet<QString> device{"configuration_url", "connections",    "hw_version", "identifiers",
                               "manufacturer",      "model",          "model_id",   "name",
                               "serial_number",     "suggested_area", "sw_version", "via_device"};
    UnitReport unit;
    unit.model = "DA10";
    unit.serial = "50731";
    unit.firmware = "1.23";
    const QList<DiscoveryMessage> messages = discoveryMessages("hill.top", "50731", unit);
    QStringList topics;
    QSet<QString> ids;
    for (const DiscoveryMessage &message : messages) {
        topics.append(QString::fromLatin1(message.topic));
        const QJsonObject config = QJsonDocument::fromJson(message.payload).object();
        const bool isBinary = message.topic.startsWith("homeassistant/binary_sensor/");
        for (const QString &key : config.keys())
            QVERIFY2((isBinary ? binary : sensor).contains(key), qPrintable(key));
        for (const QString &key : config["device"].toObject().keys())
            QVERIFY2(device.contains(key), qPrintable(key));
        QCOMPARE(config["state_topic"].toString(), "vesk/hill.top/50731/state");
        QCOMPARE(config["availability_topic"].toString(), "vesk/hill.top/status");
        QCOMPARE(config["device"]["identifiers"].toArray().first().toString(),
                 "vesk_hill_2etop_50731");
        QCOMPARE(config["device"]["model"].toString(), "DA10");
        QCOMPARE(config["device"]["serial_number"].toString(), "50731");
        QCOMPARE(config["device"]["sw_version"].toString(), "1.23");
        ids.insert(config["unique_id"].toString());
    }
    QCOMPARE(topics,
             (QStringList{"homeassistant/binary_sensor/vesk_hill_2etop/50731_connectivity/config",
                          "homeassistant/binary_sensor/vesk_hill_2etop/50731_problem/config",
                          "homeassistant/sensor/vesk_hill_2etop/50731_last_keyed/config",
                          "homeassistant/sensor/vesk_hill_2etop/50731_firmware/config"}));
    QCOMPARE(ids.size(), 4);
    const auto config = [&](int i) {
        return QJsonDocument::fromJson(messages[i].payload).object();
    };
    QCOMPARE(config(0)["device_class"].toString(), "connectivity");
    QCOMPARE(config(1)["device_class"].toString(), "problem");
    QCOMPARE(config(2)["device_class"].toString(), "timestamp");
    QCOMPARE(config(3)["entity_category"].toString(), "diagnostic");
    // The templates read keys the state payload has.
    const QJsonObject state = QJsonDocument::fromJson(statePayload(unit)).object();
    for (const char *key : {"connection", "keying", "last_keyed", "firmware"})
        QVERIFY2(state.contains(key), key);
    QVERIFY(config(1)["value_template"].toString().contains("['silent', 'away']"));
}

void TestFleetRules::discoveryKeepsNamesApart_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("otherSite");
    QTest::addColumn<QString>("otherUnit");
    QTest::addColumn<QString>("node"); // of site

    QTest::newRow("site with a dot or an underscore") << "ridge.north"
                                                      << "50731"
                                                      << "ridge_north"
                                                      << "50731"
                                                      << "vesk_ridge_2enorth";
    QTest::newRow("serial with a dot or an underscore") << "hill"
                                                        << "50.731"
                                                        << "hill"
                                                        << "50_731"
                                                        << "vesk_hill";
    QTest::newRow("plain names are themselves") << "hill-10"
                                                << "50731"
                                                << "hill-1"
                                                << "050731"
                                                << "vesk_hill-10";
}

// Two units of different names never share a discovery topic or a unique_id, and every topic
// level is one Home Assistant takes.
void TestFleetRules::discoveryKeepsNamesApart()
{
    QFETCH(QString, site);
    QFETCH(QString, unit);
    QFETCH(QString, otherSite);
    QFETCH(QString, otherUnit);
    QFETCH(QString, node);
    QStringList refused; // levels Home Assistant would not take
    const auto names = [&refused](const QString &s, const QString &u) {
        static const QRegularExpression taken(QStringLiteral("^[a-zA-Z0-9_-]+$"));
        QSet<QString> found;
        for (const DiscoveryMessage &message : discoveryMessages(s, u, UnitReport{})) {
            const QJsonObject config = QJsonDocument::fromJson(message.payload).object();
            found << QString::fromLatin1(message.topic) << config["unique_id"].toString();
            for (const QString &level : QString::fromLatin1(message.topic).split(u'/').mid(2, 2))
                if (!taken.match(level).hasMatch())
                    refused << level;
        }
        return found;
    };
    const QSet<QString> one = names(site, unit);
    QCOMPARE(one.size(), 8);
    QVERIFY(!one.intersects(names(otherSite, otherUnit)));
    QCOMPARE(refused, QStringList());
    QCOMPARE(discoveryNode(site), node);
}

void TestFleetRules::commandRoutes_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("route"); // empty: refused
    QTest::newRow("memory") << QByteArray("memory/2") << QByteArray("PUT memories/2");
    QTest::newRow("play") << QByteArray("play/4") << QByteArray("POST play/4");
    QTest::newRow("send") << QByteArray("send") << QByteArray("POST send");
    QTest::newRow("config") << QByteArray("config") << QByteArray("PUT config");
    QTest::newRow("firmware") << QByteArray("firmware") << QByteArray();
    QTest::newRow("memory file") << QByteArray("memory-file") << QByteArray();
    QTest::newRow("memory without slot") << QByteArray("memory") << QByteArray();
    QTest::newRow("send with more") << QByteArray("send/x") << QByteArray();
    QTest::newRow("long slot") << QByteArray("play/" + QByteArray(17, '1')) << QByteArray();
}

void TestFleetRules::commandRoutes()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, route);
    QString why;
    const auto found = commandRoute(action.split('/'), &why);
    QCOMPARE(found ? found->method + ' ' + found->path : QByteArray(), route);
    QCOMPARE(why.isEmpty(), !route.isEmpty());
    if (action == "firmware")
        QCOMPARE(why, "firmware is never taken over MQTT; nothing was sent");
}

void TestFleetRules::backOffDoublesToItsBound()
{
    QCOMPARE(backOffMs(1), 1000);
    QCOMPARE(backOffMs(2), 2000);
    QCOMPARE(backOffMs(5), 16000);
    QCOMPARE(backOffMs(6), 30000);
    QCOMPARE(backOffMs(1000), 30000);
}

QTEST_MAIN(TestFleetRules)
#include "tst_fleetrules.moc"
