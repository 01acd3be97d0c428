// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's broker client under the faults a broker and its users can cause, against a real
// Mosquitto (TLS where it matters): a broker away costs no CPU and is reconnected within the
// back-off; a connect that takes its time (a slow name server in place of the library's, and a
// real one that never answers) holds neither the event loop, the start nor the API; no broker
// user can take a site's connection over by its client id; an oversized message never reaches
// the fleet's or a site's memory; a flood of commands is bounded per unit, with an answer for
// each command that was not taken; a retained command published live is refused too.
#include "fleetsite.h"
#include "mqttcommands.h"
#include "testcerts.h"
#include "unacknowledgingbroker.h"

#include <QUdpSocket>

#include <mosquitto.h>

#include <unistd.h>

#include <chrono>
#include <thread>

using namespace vesk::fleet;

namespace {

const QByteArray Unit = "vesk/site-a/50731/";

// The CPU time (user and system) process pid has used, in seconds; -1 when it is gone.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // After "pid (name) ": state is field 3, utime 14 and stime 15.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The most memory process pid ever had resident (VmHWM), in KB.
qint64 peakResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// A broker user who connects with the given client id, as anyone with a login can, and waits for
// the broker's answer; true when it accepted the connection.
bool connectAs(const Broker &broker, const QByteArray &id)
{
    bool accepted = false;
    mosquitto *handle = mosquitto_new(id.constData(), true, &accepted);
    mosquitto_username_pw_set(handle, "owner", BrokerPassword);
    mosquitto_connect_callback_set(
        handle, [](mosquitto *, void *flag, int rc) { *static_cast<bool *>(flag) = rc == 0; });
    if (mosquitto_connect(handle, "127.0.0.1", broker.port(), 5) == MOSQ_ERR_SUCCESS) {
        QElapsedTimer clock;
        clock.start();
        while (!accepted && clock.elapsed() < 5000)
            mosquitto_loop(handle, 100, 1);
        mosquitto_disconnect(handle);
        mosquitto_loop(handle, 100, 1);
    }
    mosquitto_destroy(handle);
    return accepted;
}

QByteArray stateOf(const QByteArray &serial)
{
    return R"({"port":"COM3","number":3,"model":"DA10","serial":")" + serial +
           R"(","firmware":"1.23","connection":"connected","keying":"idle"})";
}

} // namespace

class TestFleetClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clientIdCannotBeTakenOver();
    void commandFloodIsBounded();
    void retainedCommandPublishedLiveIsNotTaken();
    void oversizedMessageNeverReachesMemory_data();
    void oversizedMessageNeverReachesMemory();
    void slowConnectLeavesTheLoopFree();
    void unacknowledgedMessagesAreBounded();
    void acknowledgedMessagesAreNotCounted();
    void nameLookupHoldsNothing();
    void brokerAwayCostsNoCpu_data();
    void brokerAwayCostsNoCpu();

private:
    QString file(const char *name) const { return m_keys.filePath(QString::fromLatin1(name)); }
    QList<QJsonObject> results(qsizetype from = 0) const;

    QTemporaryDir m_keys;
    Broker m_broker;
    MosquittoClient m_owner;
    Heard m_heard;
    WebSite m_siteA; // with --mqtt-commands
};

void TestFleetClient::initTestCase()
{
    if (Broker::program().isEmpty() || !hasOpenssl())
        QSKIP("mosquitto and openssl are not installed (scripts/install-deps.sh does)");
    QVERIFY(makeKeyAndCertificate(file("ca.key"), file("ca.pem"), "VESK test fleet CA"));
    QVERIFY(makeServerCertificate(file("ca.key"), file("ca.pem"), file("broker.key"),
                                  file("broker.pem")));
    QVERIFY(m_broker.start({"site-a", "site-plain", "site-tls", "site-lookup", "site-big"},
                           file("broker.pem"), file("broker.key")));
    QVERIFY(connectClient(m_owner, m_broker, "owner", "vesk/#", &m_heard));
    QVERIFY(startSite(m_siteA, m_broker, "site-a", {"--mqtt-commands"}));
    QTRY_COMPARE_WITH_TIMEOUT(jsonOf(m_heard.last.value(Unit + "state"))["connection"].toString(),
                              QStringLiteral("connected"), 30000);
}

QList<QJsonObject> TestFleetClient::results(qsizetype from) const
{
    QList<QJsonObject> found;
    for (const Heard::Message &message : m_heard.on(Unit + "result").mid(from))
        found.append(jsonOf(message.payload));
    return found;
}

void TestFleetClient::clientIdCannotBeTakenOver()
{
    // A broker user who connects with the id a site's name gives does not knock the site off:
    // the broker hands over a connection only to the same id.
    const qsizetype before = m_heard.on("vesk/site-a/status").size();
    for (int i = 0; i < 3; ++i)
        QVERIFY(connectAs(m_broker, "vesk-web-site-a"));
    // Published after the impostor's connections, so the broker has seen them all by now.
    QVERIFY(m_owner.publish("vesk/site-a/probe", "after", false));
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains("vesk/site-a/probe"), 10000);
    for (const Heard::Message &message : m_heard.on("vesk/site-a/status").mid(before))
        QCOMPARE(message.payload, QByteArray("online"));
    QVERIFY2(!m_siteA.log().contains("trying again"), m_siteA.log().constData());
    // The site's id carries its name for the broker's log, and a part nobody can guess.
    static const QRegularExpression idLine(QStringLiteral("client id (vesk-web-site-a-\\S{8})\\n"));
    const auto id = idLine.match(QString::fromUtf8(m_siteA.log()));
    QVERIFY2(id.hasMatch(), m_siteA.log().constData());
}

void TestFleetClient::commandFloodIsBounded()
{
    const qsizetype before = m_heard.on(Unit + "result").size();
    constexpr int Flood = 200;
    for (int i = 0; i < Flood; ++i)
        QVERIFY(m_owner.publish(Unit + "set/memory/3",
                                R"({"text":"FLOOD )" + QByteArray::number(i) + R"(","id":)" +
                                    QByteArray::number(i) + '}',
                                false));
    QTRY_VERIFY_WITH_TIMEOUT(results(before).size() > 0, 20000);
    // The owner's own request waits for the few commands that were taken, not for the flood.
    const HttpReply own =
        m_siteA.request("PUT", "/api/units/65/memories/2", R"({"text":"OWNER","repeat":60})");
    QCOMPARE(own.status, 200);
    // Every command is answered: taken, or refused at once with nothing sent.
    QTRY_COMPARE_WITH_TIMEOUT(results(before).size(), qsizetype(Flood), 60000);
    int taken = 0;
    for (const QJsonObject &result : results(before)) {
        if (result["status"].toInt() == 200) {
            ++taken;
            continue;
        }
        QCOMPARE(result["status"].toInt(), 429);
        QCOMPARE(result["error"].toString(),
                 QStringLiteral("unit 50731 has %1 commands from the broker waiting: this one "
                                "was not taken; nothing was sent")
                     .arg(MqttCommands::MaxWaiting));
    }
    qInfo("%d of %d commands taken", taken, Flood);
    QVERIFY(taken >= MqttCommands::MaxWaiting);
    QVERIFY2(taken < Flood / 4, qPrintable(QString::number(taken)));
    // Once the unit is idle again, commands are taken again.
    const qsizetype after = m_heard.on(Unit + "result").size();
    QVERIFY(m_owner.publish(Unit + "set/memory/3", R"({"text":"AGAIN"})", false));
    QTRY_COMPARE_WITH_TIMEOUT(results(after).size(), qsizetype(1), 20000);
    QCOMPARE(results(after).first()["status"].toInt(), 200);
}

void TestFleetClient::retainedCommandPublishedLiveIsNotTaken()
{
    // Published retained while the site is subscribed: the broker hands it over live, and would
    // again at every reconnect of the site.
    const qsizetype before = m_heard.on(Unit + "result").size();
    QVERIFY(m_owner.publish(Unit + "set/send", R"({"text":"LIVE","id":"live"})", true));
    QTRY_VERIFY_WITH_TIMEOUT(results(before).size() > 0, 20000);
    const QJsonObject result = results(before).first();
    QCOMPARE(result["id"].toString(), "live");
    QCOMPARE(result["status"].toInt(), 400);
    QVERIFY(result["error"].toString().startsWith("a retained command is not taken"));
    QVERIFY(m_owner.publish(Unit + "set/send", {}, true)); // cleared
    QTest::qWait(500);                                     // a command taken would be on its way
    for (const QByteArray &line : m_siteA.wire())
        QVERIFY2(!line.contains("LIVE"), line.constData());
}

void TestFleetClient::oversizedMessageNeverReachesMemory_data()
{
    QTest::addColumn<bool>("fleet");
    QTest::newRow("the fleet") << true;
    QTest::newRow("a site with commands") << false;
}

void TestFleetClient::oversizedMessageNeverReachesMemory()
{
    QFETCH(bool, fleet);
    // The broker takes messages of any size (no message_size_limit): the client's own bound is
    // what keeps them out.
    constexpr int Big = 20 * 1024 * 1024;
    WebSite web;
    QByteArray bigTopic;
    std::function<bool()> works;
    if (fleet) {
        QVERIFY(startFleet(web, m_broker));
        const auto onFleet = [&web](const QString &site) {
            for (const QJsonValue s : web.request("GET", "/api/fleet").json()["sites"].toArray())
                if (s["name"].toString() == site && !s["units"].toArray().isEmpty())
                    return true;
            return false;
        };
        const auto show = [this](const QByteArray &site) {
            return m_owner.publish("vesk/" + site + "/status", "online", false) &&
                   m_owner.publish("vesk/" + site + "/50731/state", stateOf("50731"), false);
        };
        QTRY_VERIFY_WITH_TIMEOUT(web.log().contains("broker: connected"), 20000);
        QVERIFY(show("probe-1"));
        QTRY_VERIFY_WITH_TIMEOUT(onFleet("probe-1"), 20000);
        bigTopic = "vesk/probe-2/50731/state";
        works = [=] { return show("probe-3"); };
        QVERIFY(works());
        QTRY_VERIFY_WITH_TIMEOUT(onFleet("probe-3"), 20000);
    } else {
        QVERIFY(startSite(web, m_broker, "site-big", {"--mqtt-commands"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains("vesk/site-big/50731/state"), 30000);
        bigTopic = "vesk/site-big/50731/set/send";
    }
    const qint64 pid = web.server.processId();
    const qint64 peakBefore = peakResidentKb(pid);
    QByteArray big = R"({"text":")" + QByteArray(Big, 'E') + R"("})";
    // The owner's client keeps its own bound: one big message alone in flight.
    QTRY_COMPARE_WITH_TIMEOUT(m_owner.unacknowledgedBytes(), 0, 10000);
    QVERIFY(m_owner.publish(bigTopic, big, false));
    big.clear();
    QTRY_COMPARE_WITH_TIMEOUT(m_owner.unacknowledgedBytes(), 0, 60000);
    // What comes after it is taken: the big one came first and was left with the broker.
    const qsizetype before = m_heard.on("vesk/site-big/50731/result").size();
    if (fleet) {
        m_owner.publish("vesk/probe-3/status", "offline", false);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const QJsonValue s :
                     web.request("GET", "/api/fleet").json()["sites"].toArray())
                    if (s["name"].toString() == u"probe-3")
                        return s["status"].toString() == u"offline";
                return false;
            }(),
            60000);
    } else {
        QVERIFY(
            m_owner.publish("vesk/site-big/50731/set/send", R"({"text":"E","id":"after"})", false));
        QTRY_VERIFY_WITH_TIMEOUT(m_heard.on("vesk/site-big/50731/result").size() > before, 60000);
        const QJsonObject result =
            jsonOf(m_heard.on("vesk/site-big/50731/result").at(before).payload);
        QCOMPARE(result["id"].toString(), "after");
        QCOMPARE(result["status"].toInt(), 200);
    }
    const qint64 grown = peakResidentKb(pid) - peakBefore;
    qInfo("peak resident grew by %lld KB for a %d MB message", grown, Big >> 20);
    QVERIFY2(grown < 8 * 1024, qPrintable(QString::number(grown)));
    QVERIFY2(!web.log().contains("trying again"), web.log().constData());
}

void TestFleetClient::slowConnectLeavesTheLoopFree()
{
    MosquittoClient client;
    // A name server that takes three seconds to answer.
    client.setOpener([](mosquitto *handle, const char *host, int port, int keepAlive,
                        const mosquitto_property *properties) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return mosquitto_connect_bind_v5(handle, host, port, keepAlive, nullptr, properties);
    });
    QElapsedTimer clock;
    QElapsedTimer sinceBeat;
    qint64 longestGap = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, &beat,
            [&] { longestGap = std::max(longestGap, sinceBeat.restart()); });
    beat.start(20);
    clock.start();
    sinceBeat.start();
    QString why;
    QVERIFY(client.start(m_broker.session("owner"), &why));
    const qint64 started = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 20000);
    QVERIFY2(started < 1000, qPrintable(QString::number(started)));
    QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
    // The event loop went on all the while: no beat of the timer was held for the connect.
    QVERIFY2(longestGap < 1000, qPrintable(QString::number(longestGap)));
}

void TestFleetClient::unacknowledgedMessagesAreBounded()
{
    UnacknowledgingBroker broker;
    QVERIFY(broker.listen());
    MosquittoClient client;
    QStringList lost;
    connect(&client, &MqttClient::disconnected, &client,
            [&lost](const QString &why) { lost.append(why); });
    MqttSession session;
    session.host = QStringLiteral("127.0.0.1");
    session.port = broker.port();
    session.clientId = QStringLiteral("test-unacknowledged");
    QString why;
    QVERIFY(client.start(session, &why));
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);

    // Twice the bound in messages the broker takes and never acknowledges.
    const QByteArray payload(8 * 1024, 'x');
    const qint64 count = 2 * MqttClient::MaxUnacknowledgedBytes / payload.size();
    qint64 taken = 0;
    for (qint64 i = 0; i < count && client.publish("vesk/stuck/state", payload, false); ++i)
        ++taken;
    QVERIFY2(taken < count, "every message was queued");
    QVERIFY2(taken * payload.size() <= MqttClient::MaxUnacknowledgedBytes,
             qPrintable(QString::number(taken)));
    QVERIFY(!client.isConnected());
    QCOMPARE(lost.size(), 1);
    QVERIFY2(lost[0].contains("unacknowledged"), qPrintable(lost[0]));
    // A new connection, with nothing of the old one's queue.
    QTRY_COMPARE_WITH_TIMEOUT(broker.connects, 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
    QVERIFY(client.publish("vesk/stuck/state", payload, false));
}

void TestFleetClient::acknowledgedMessagesAreNotCounted()
{
    MosquittoClient client;
    QString why;
    QVERIFY(client.start(m_broker.session("owner"), &why));
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
    // Twice the bound in all, in batches the broker acknowledges (a topic the owner may not
    // write is acknowledged too, and reaches no one).
    const QByteArray payload(8 * 1024, 'x');
    const qint64 batch = 64;
    for (qint64 sent = 0; sent < 2 * MqttClient::MaxUnacknowledgedBytes;
         sent += batch * payload.size()) {
        for (qint64 i = 0; i < batch; ++i)
            QVERIFY(client.publish("test/acknowledged", payload, false));
        QVERIFY(client.unacknowledgedBytes() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(client.unacknowledgedBytes(), 0, 10000);
    }
    QVERIFY(client.isConnected());
}

void TestFleetClient::nameLookupHoldsNothing()
{
    // A name server that never answers, for vesk-web alone: its /etc/resolv.conf is replaced in
    // a mount namespace of its own.
    if (getuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("a mount namespace of the test's own needs root and unshare");
    QUdpSocket silent;
    if (!silent.bind(QHostAddress(QStringLiteral("127.53.0.1")), 53))
        QSKIP("127.53.0.1:53 is taken");
    QTemporaryDir dir;
    const QString resolv = dir.filePath(QStringLiteral("resolv.conf"));
    QFile conf(resolv);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("nameserver 127.53.0.1\noptions timeout:3 attempts:2\n");
    conf.close();
    WebSite site;
    site.wrapper = QStringList{
        "unshare", "-m", "sh", "-c", "mount --bind \"$0\" /etc/resolv.conf && exec \"$@\"", resolv};
    QElapsedTimer clock;
    clock.start();
    QVERIFY(startSite(site, m_broker, "site-lookup", {}, {},
                      QStringLiteral("mqtt://broker.lookup-test.example:%1").arg(m_broker.port())));
    qInfo("started in %lld ms", clock.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingDatagrams(), 10000); // it is asked
    // The API answers at once all through the lookups (each waits 6 s for the name server).
    QElapsedTimer during;
    during.start();
    qint64 slowest = 0;
    while (during.elapsed() < 14000) {
        QElapsedTimer one;
        one.start();
        QCOMPARE(site.request("GET", "/api/units").status, 200);
        slowest = std::max(slowest, one.elapsed());
        QTest::qWait(100);
    }
    qInfo("slowest answer %lld ms while the broker's name was looked up", slowest);
    QVERIFY2(slowest < 2000, qPrintable(QString::number(slowest)));
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains("broker.lookup-test.example cannot be looked up"),
                             20000);
}

void TestFleetClient::brokerAwayCostsNoCpu_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("mqtt") << false;
    QTest::newRow("mqtts") << true;
}

void TestFleetClient::brokerAwayCostsNoCpu()
{
    QFETCH(bool, tls);
    const QString name = tls ? QStringLiteral("site-tls") : QStringLiteral("site-plain");
    const QByteArray status = "vesk/" + name.toUtf8() + "/status";
    WebSite site;
    QVERIFY(startSite(site, m_broker, name,
                      tls ? QStringList{"--mqtt-ca", file("ca.pem")} : QStringList{}, {},
                      tls ? m_broker.tlsUrl() : QString()));
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value(status), QByteArray("online"), 60000);
    m_broker.stop();
    const qint64 pid = site.server.processId();
    const double before = cpuSeconds(pid);
    QTest::qWait(10000); // the outage
    const double spent = cpuSeconds(pid) - before;
    qInfo("%.2f CPU-seconds over a 10 s outage", spent);
    QVERIFY2(spent >= 0 && spent < 2.0, qPrintable(QString::number(spent)));
    m_heard.last.clear();
    QVERIFY(m_broker.run());
    QElapsedTimer back;
    back.start();
    // The broker kept nothing: the status is the site's, published after it came back.
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value(status), QByteArray("online"), 90000);
    qInfo("online again %lld ms after the broker came back", back.elapsed());
    // Attempts at most 1, 2, 4 and 8 s apart cover the outage; the next waits at most 16 s.
    QVERIFY2(back.elapsed() < backOffMs(5) + 4000, qPrintable(QString::number(back.elapsed())));
}

QTEST_MAIN(TestFleetClient)
#include "tst_fleetclient.moc"
