// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web --mqtt as a beacon site runs it, against a real Mosquitto with a password file and
// an access list: the topic contract with its retained messages and Home Assistant discovery,
// the batched echo, the commands (each action on the wire; every refusal with nothing sent),
// the broker's password kept out of sight, a broker that is down at start or restarts, and a
// site that freezes going offline within one and a half keep-alive periods.
#include "fleetsite.h"

#include <QElapsedTimer>

#include <sys/stat.h>

using namespace vesk::fleet;

namespace {

const QByteArray Unit = "vesk/site-a/50731/";

} // namespace

class TestFleetSite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void publishesTheContract();
    void memoriesFollowTheUnit();
    void echoIsBatched();
    void commands_data();
    void commands();
    void retainedCommandIsNotTaken();
    void brokerPasswordStaysSecret();
    void brokerDownAtStartAndRestarted();
    void commandsAreOffByDefault();
    void frozenSiteGoesOfflineAndComesBack();

private:
    QList<QByteArray> wire(WebSite &site) const { return site.wire(); }
    // Publishes a command and waits for its result.
    QJsonObject command(const QByteArray &action, const QByteArray &payload);

    Broker m_broker;
    MosquittoClient m_owner;
    Heard m_heard;
    WebSite m_siteA;
    WebSite m_siteB;
};

void TestFleetSite::initTestCase()
{
    if (Broker::program().isEmpty())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh does)");
    QVERIFY(m_broker.start({"site-a", "site-b"}));
    QVERIFY(connectClient(m_owner, m_broker, "owner", "#", &m_heard));
    // A command left retained on the broker before the site starts.
    QVERIFY(m_owner.publish(Unit + "set/send", R"({"text":"STALE","id":"old"})", true));
    QVERIFY(startSite(m_siteA, m_broker, "site-a", {"--mqtt-commands"}));
}

void TestFleetSite::publishesTheContract()
{
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value("vesk/site-a/status"), QByteArray("online"),
                              20000);
    // Published from its identification on; connected once its parameters are read.
    QTRY_COMPARE_WITH_TIMEOUT(jsonOf(m_heard.last.value(Unit + "state"))["connection"].toString(),
                              QStringLiteral("connected"), 20000);
    QJsonObject state = jsonOf(m_heard.last.value(Unit + "state"));
    QCOMPARE(state.take("port").toString(), m_siteA.unitLink); // its place: the device given
    QVERIFY(QStringList({"keying", "silent", "idle", "away"})
                .contains(state.take("keying").toString()));
    state.remove("last_keyed"); // the simulated unit is no beacon: it has not keyed
    QVERIFY(QDateTime::fromString(state.take("since").toString(), Qt::ISODateWithMs).isValid());
    QCOMPARE(state, (QJsonObject{{"number", 65},
                                 {"model", "DA10"},
                                 {"serial", "50731"},
                                 {"firmware", "1.23"},
                                 {"connection", "connected"}}));
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(Unit + "config"), 10000);
    const QJsonObject config = jsonOf(m_heard.last.value(Unit + "config"));
    QCOMPARE(config.keys(), (QStringList{"output_mode", "reverse", "tone"}));
    // Home Assistant: four entities, retained, for the owner who subscribes later too.
    const QByteArray node = "homeassistant/binary_sensor/vesk_site-a/50731_";
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(node + "problem/config"), 10000);
    MosquittoClient late;
    Heard lateHeard;
    QVERIFY(connectClient(late, m_broker, "owner", "homeassistant/#", &lateHeard));
    QTRY_COMPARE_WITH_TIMEOUT(lateHeard.all.size(), 4, 10000);
    for (const Heard::Message &message : lateHeard.all) {
        QVERIFY2(message.retained, message.topic.constData());
        const QJsonObject discovery = jsonOf(message.payload);
        QCOMPARE(discovery["state_topic"].toString(), QString::fromLatin1(Unit + "state"));
        QCOMPARE(discovery["availability_topic"].toString(), "vesk/site-a/status");
        QCOMPARE(discovery["device"]["serial_number"].toString(), "50731");
        QCOMPARE(discovery["device"]["sw_version"].toString(), "1.23");
    }
    // The site's own messages are retained, the status too.
    MosquittoClient again;
    Heard againHeard;
    QVERIFY(connectClient(again, m_broker, "fleet", "vesk/#", &againHeard));
    QTRY_VERIFY_WITH_TIMEOUT(againHeard.last.contains(Unit + "config"), 10000);
    for (const QByteArray leaf : {"state", "memories", "config"})
        QVERIFY(againHeard.on(Unit + leaf).first().retained);
    QVERIFY(againHeard.on("vesk/site-a/status").first().retained);
}

void TestFleetSite::memoriesFollowTheUnit()
{
    const HttpReply stored =
        m_siteA.request("PUT", "/api/units/65/memories/3", R"({"text":"QRV 3560","repeat":90})");
    QCOMPARE(stored.status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.value(Unit + "memories")
                                 .contains(R"({"repeat":90,"slot":3,"text":"QRV 3560"})"),
                             10000);
}

void TestFleetSite::echoIsBatched()
{
    const qsizetype before = m_heard.on(Unit + "echo").size();
    QCOMPARE(m_siteA.request("POST", "/api/units/65/send", R"({"text":"VVV TEST DE QZ"})").status,
             200);
    const auto echoed = [&] {
        QString text;
        for (const Heard::Message &message : m_heard.on(Unit + "echo").mid(before))
            text += jsonOf(message.payload)["text"].toString();
        return text;
    };
    QTRY_COMPARE_WITH_TIMEOUT(echoed(), QStringLiteral("VVV TEST DE QZ"), 30000);
    const QList<Heard::Message> echoes = m_heard.on(Unit + "echo").mid(before);
    // Fourteen characters, keyed one by one, in a few messages; none retained.
    QVERIFY2(echoes.size() < 14, qPrintable(QString::number(echoes.size())));
    for (const Heard::Message &message : echoes)
        QVERIFY(!message.retained);
    // Once the unit is idle again, the message as keyed, with its start and length.
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(Unit + "log"), 30000);
    const QJsonObject logged = jsonOf(m_heard.last.value(Unit + "log"));
    QCOMPARE(logged["text"].toString(), QStringLiteral("VVV TEST DE QZ"));
    QVERIFY(logged["ms"].toInteger() > 0);
    QVERIFY(QDateTime::fromString(logged["start"].toString(), Qt::ISODateWithMs).isValid());
}

QJsonObject TestFleetSite::command(const QByteArray &action, const QByteArray &payload)
{
    const qsizetype before = m_heard.on(Unit + "result").size();
    if (!m_owner.publish(Unit + "set/" + action, payload, false))
        return {};
    if (!QTest::qWaitFor([&] { return m_heard.on(Unit + "result").size() > before; }, 20000))
        return {};
    return jsonOf(m_heard.on(Unit + "result").at(before).payload);
}

void TestFleetSite::commands_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<QByteArray>>("lines"); // on the wire after the unit's own traffic

    using Lines = QList<QByteArray>;
    QTest::newRow("memory") << QByteArray("memory/2")
                            << QByteArray(R"({"text":"CQ DE QZ","repeat":45,"id":7})") << 200
                            << QString() << Lines{"C2 45 CQ DE QZ", "J2", "K2"};
    QTest::newRow("play") << QByteArray("play/2") << QByteArray("{}") << 200 << QString()
                          << Lines{"J2", "O", "P2"};
    QTest::newRow("send") << QByteArray("send")
                          << QByteArray(R"({"text":"E","speed":25,"tone":700})") << 200 << QString()
                          << Lines{"F700", "R25 E"};
    QTest::newRow("config") << QByteArray("config")
                            << QByteArray(R"({"output_mode":3,"reverse":true})") << 200 << QString()
                            << Lines{"L", "M", "N", "O", "H1", "G3", "Q", "L", "M", "N", "O"};
    QTest::newRow("memory 5") << QByteArray("memory/5") << QByteArray(R"({"text":"A"})") << 400
                              << "memory 5 is out of range: it must be 1 to 4" << Lines{};
    QTest::newRow("repeat 0") << QByteArray("memory/1") << QByteArray(R"({"text":"A","repeat":0})")
                              << 400
                              << "repeat interval 0 is out of range: it must be whole seconds "
                                 "from 1 to 65535"
                              << Lines{};
    QTest::newRow("send with a C1 control")
        << QByteArray("send") << QByteArray(R"({"text":"A\u0085"})") << 400
        << "message \"A\\x85\" holds the control character U+0085 at position 2, which the unit "
           "must not store or key: only printable characters (none below U+0020, nor U+007F to "
           "U+009F)"
        << Lines{};
    QTest::newRow("empty send") << QByteArray("send") << QByteArray(R"({"text":""})") << 400
                                << "send: the text is empty" << Lines{};
    QTest::newRow("no setting") << QByteArray("config") << QByteArray("{}") << 400
                                << "config: give output_mode, reverse or tone" << Lines{};
    QTest::newRow("not JSON") << QByteArray("send") << QByteArray("text=A") << 400
                              << "the body must be one JSON object" << Lines{};
    QTest::newRow("oversized") << QByteArray("send")
                               << QByteArray(R"({"text":")" + QByteArray(5000, 'E') + R"("})")
                               << 413
                               << "the payload is larger than the 4096 bytes a command takes; "
                                  "nothing was sent"
                               << Lines{};
    QTest::newRow("firmware") << QByteArray("firmware") << QByteArray(":00000001FF") << 404
                              << "firmware is never taken over MQTT; nothing was sent" << Lines{};
    QTest::newRow("unknown action") << QByteArray("reset") << QByteArray("{}") << 404
                                    << "unknown action: give set/memory/M, set/play/M, set/send "
                                       "or set/config; nothing was sent"
                                    << Lines{};
    QTest::newRow("play without memory") << QByteArray("play") << QByteArray("{}") << 404
                                         << "unknown action: give set/memory/M, set/play/M, "
                                            "set/send or set/config; nothing was sent"
                                         << Lines{};
}

void TestFleetSite::commands()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, payload);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QList<QByteArray>, lines);
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(Unit + "state"), 20000);
    const qsizetype before = m_siteA.wire().size();
    const QJsonObject result = command(action, payload);
    QCOMPARE(result["status"].toInt(), status);
    QCOMPARE(result["action"].toString(), QString::fromLatin1(action));
    QCOMPARE(result["error"].toString(), error);
    if (status == 200) {
        QVERIFY(result["result"].isObject());
        QTRY_COMPARE_WITH_TIMEOUT(m_siteA.wire().mid(before), lines, 10000);
    } else {
        QTest::qWait(300);
        QCOMPARE(m_siteA.wire().mid(before), lines);
    }
    if (payload.contains(R"("id":7)"))
        QCOMPARE(result["id"].toInt(), 7);
}

void TestFleetSite::retainedCommandIsNotTaken()
{
    // The command left on the broker reached the site as a retained message at its subscription.
    QTRY_VERIFY_WITH_TIMEOUT(!m_heard.on(Unit + "result").isEmpty(), 20000);
    const QJsonObject first = jsonOf(m_heard.on(Unit + "result").first().payload);
    QCOMPARE(first["id"].toString(), "old");
    QCOMPARE(first["status"].toInt(), 400);
    QVERIFY(first["error"].toString().startsWith("a retained command is not taken"));
    for (const QByteArray &line : m_siteA.wire())
        QVERIFY2(!line.contains("STALE"), line.constData());
    QVERIFY(m_owner.publish(Unit + "set/send", {}, true)); // cleared
}

void TestFleetSite::brokerPasswordStaysSecret()
{
    struct stat info {};
    QCOMPARE(stat(QFile::encodeName(m_siteA.dataFolder() + "/mqtt-password").constData(), &info),
             0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(m_siteA.server.processId()));
    QVERIFY(commandLine.open(QIODevice::ReadOnly));
    QVERIFY(!commandLine.readAll().contains(BrokerPassword));
    QVERIFY(m_siteA.log().contains("broker: mqtt://127.0.0.1"));
    QVERIFY(!m_siteA.log().contains(BrokerPassword));
}

void TestFleetSite::brokerDownAtStartAndRestarted()
{
    m_broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!m_owner.isConnected(), 15000);
    // A site started while the broker is down serves its unit all the same.
    QVERIFY(startSite(m_siteB, m_broker, "site-b"));
    QCOMPARE(m_siteB.request("GET", "/api/units").status, 200);
    QCOMPARE(m_siteA.request("GET", "/api/units").status, 200);
    m_heard = Heard{};
    QVERIFY(m_broker.run());
    // The broker kept nothing: what the owner sees was published again after the reconnect.
    QTRY_VERIFY_WITH_TIMEOUT(m_owner.isConnected(), 40000);
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value("vesk/site-a/status"), QByteArray("online"),
                              40000);
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value("vesk/site-b/status"), QByteArray("online"),
                              40000);
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(Unit + "state"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains("vesk/site-b/50731/memories"), 20000);
    QVERIFY(m_siteB.log().contains("broker: "));
}

void TestFleetSite::commandsAreOffByDefault()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains("vesk/site-b/50731/state"), 20000);
    const qsizetype before = m_siteB.wire().size();
    QVERIFY(m_owner.publish("vesk/site-b/50731/set/send", R"({"text":"E"})", false));
    QTest::qWait(2000);
    QVERIFY(m_heard.on("vesk/site-b/50731/result").isEmpty());
    QCOMPARE(m_siteB.wire().size(), before);
}

void TestFleetSite::frozenSiteGoesOfflineAndComesBack()
{
    // Frozen, the site sends nothing, not even its keep-alive: the broker gives it up one and a
    // half keep-alive periods (5 s) after the last packet it had from it, and publishes its
    // last will. Mosquitto 2.0 looks at its clients' keep-alives every 5 s, which it may add.
    const qint64 pid = m_siteB.server.processId();
    QElapsedTimer clock;
    ::kill(pid_t(pid), SIGSTOP);
    clock.start();
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value("vesk/site-b/status"), QByteArray("offline"),
                              20000);
    const qint64 took = clock.elapsed();
    ::kill(pid_t(pid), SIGCONT);
    qInfo("offline %lld ms after the site froze (keep-alive 5 s)", took);
    // The broker's sweep on top of the bound, and two seconds for a loaded machine.
    QVERIFY2(took <= 7500 + 5000 + 2000, qPrintable(QString::number(took)));
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value("vesk/site-b/status"), QByteArray("online"),
                              40000);
    // Killed, it is offline at once: the broker sees its connection end without a goodbye.
    m_siteB.server.kill();
    QTRY_COMPARE_WITH_TIMEOUT(m_heard.last.value("vesk/site-b/status"), QByteArray("offline"),
                              10000);
}

QTEST_MAIN(TestFleetSite)
#include "tst_fleetsite.moc"
