// SPDX-License-Identifier: GPL-3.0-or-later
// The beacon fleet on a real Mosquitto on loopback (bench_fleet [seconds] [sites]):
//  1. a unit's state to the fleet's page: a state message published to the broker until the
//     fleet's WebSocket carries it, 200 times;
//  2. SITES (50) simulated sites of 4 units each publishing for SECONDS (60): every unit's
//     echo four times a second and a state change every 10 s; the fleet server's CPU share
//     and resident memory at the start, middle and end;
//  4. (after 1) the fleet at its bounds: /api/fleet's size and time with every site it holds;
//  3. the bytes a keying unit costs the broker in an hour: a real site with qzsim as a beacon
//     with its own memories ("VVV DE QZ BEACON" every 30 s, "CQ CQ TEST" every 60 s, "QRV"
//     every 120 s, "TEST 73" every 300 s), counted for SECONDS and scaled to an hour (topic,
//     payload and the MQTT header of each message).
#include "fleetsite.h"
#include "fleetstore.h"

#include <QCoreApplication>
#include <QMap>
#include <QWebSocket>

#include <algorithm>
#include <memory>

using namespace vesk::fleet;

namespace {

struct ProcessUse {
    double cpuSeconds = 0;
    double residentMb = 0;
};

ProcessUse processUse(qint64 pid)
{
    ProcessUse use;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
        // After the name: state is field 1 here; utime 12, stime 13 (clock ticks).
        const double ticks = double(sysconf(_SC_CLK_TCK));
        use.cpuSeconds = (fields.value(12).toDouble() + fields.value(13).toDouble()) / ticks;
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                use.residentMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return use;
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[qMin(values.size() - 1, int(p * values.size()))];
}

QByteArray state(const QString &serial, const char *keying)
{
    return QByteArray(R"({"port":"COM3","number":3,"model":"DA10","serial":")") +
           serial.toLatin1() + R"(","firmware":"1.23","connection":"connected","keying":")" +
           keying + R"(","last_keyed":")" +
           QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + "\"}";
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const int siteCount = argc > 2 ? QByteArray(argv[2]).toInt() : 50;
    QStringList users{"beacon"};
    for (int i = 0; i < siteCount; ++i)
        users.append(QStringLiteral("s%1").arg(i));
    Broker broker;
    WebSite fleet;
    if (!broker.start(users) || !startFleet(fleet, broker)) {
        std::fprintf(stderr, "bench_fleet: the broker or the fleet did not start\n");
        return 1;
    }
    MosquittoClient owner;
    if (!connectClient(owner, broker, "owner", {}, nullptr))
        return 1;

    // 1. state to page
    QWebSocket socket;
    QNetworkRequest upgrade(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(fleet.port)));
    upgrade.setRawHeader("Authorization", "Bearer " + fleet.token);
    QHash<QString, qint64> seen; // serial -> when its event came
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &text) {
        if (qEnvironmentVariableIsSet("BENCH_FLEET_TRACE"))
            std::fprintf(stderr, "%s\n", qPrintable(text.left(200)));
        const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
        for (const QJsonValue unit : event["site"]["units"].toArray())
            if (!seen.contains(unit["serial"].toString()))
                seen.insert(unit["serial"].toString(), clock.elapsed());
    });
    socket.open(upgrade);
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 10000))
        return 1;
    QList<double> latencies;
    owner.publish("vesk/latency/status", "online", true);
    for (int i = 0; i < 200; ++i) {
        const QString serial = QStringLiteral("L%1").arg(i);
        const qint64 sent = clock.elapsed();
        owner.publish("vesk/latency/" + serial.toLatin1() + "/state", state(serial, "keying"),
                      true);
        const bool came = QTest::qWaitFor([&] { return seen.contains(serial); }, 5000);
        // Forgotten again: the fleet holds at most 64 units of a site.
        owner.publish("vesk/latency/" + serial.toLatin1() + "/state", {}, true);
        if (came)
            latencies.append(double(seen.value(serial) - sent));
        else if (latencies.isEmpty())
            break; // the page's events do not come: told below
    }
    std::printf("state to page: %lld of 200, median %.1f ms, 95th percentile %.1f ms\n",
                qint64(latencies.size()), percentile(latencies, 0.5), percentile(latencies, 0.95));
    owner.publish("vesk/latency/status", {}, true);

    // 4. the fleet at its bounds: every site it holds with its share of the units, each at its
    // largest (every text at its length); /api/fleet's size and the time it is answered in.
    const int boundSites = FleetStore::MaxSites;
    const int unitsEach = FleetStore::MaxUnitsInAll / boundSites;
    const QByteArray text = R"(","model":")" + QByteArray(32, 'M') + R"(","serial":")" +
                            QByteArray(32, 'S') + R"(","firmware":")" + QByteArray(32, 'F');
    QByteArray memories = R"({"memories":[)";
    for (int slot = 1; slot <= 4; ++slot)
        memories += R"({"slot":)" + QByteArray::number(slot) + R"(,"text":")" +
                    QByteArray(60, 'T') + R"(","repeat":65535})" + (slot < 4 ? "," : "]}");
    for (int i = 0; i < boundSites; ++i) {
        const QByteArray site = "vesk/bound" + QByteArray::number(i) + '/';
        owner.publish(site + "status", "online", true);
        for (int unit = 0; unit < unitsEach; ++unit) {
            const QByteArray level = site + QByteArray::number(unit) + '/';
            owner.publish(level + "state",
                          R"({"port":")" + QByteArray(64, 'P') + text +
                              R"(","connection":"connected","keying":"keying","number":999,)"
                              R"("since":"2026-12-17T10:00:00.000Z",)"
                              R"("last_keyed":"2026-12-17T10:00:00.000Z"})",
                          false);
            owner.publish(level + "memories", memories, false);
        }
    }
    const auto listed = [&] {
        return fleet.request("GET", "/api/fleet").json()["sites"].toArray().size();
    };
    if (!QTest::qWaitFor([&] { return listed() >= boundSites; }, 120000)) {
        std::fprintf(stderr, "bench_fleet: the fleet did not list every site at its bounds\n");
        return 1;
    }
    QElapsedTimer asked;
    asked.start();
    const HttpReply full = fleet.request("GET", "/api/fleet");
    std::printf("the fleet at its bounds (%d sites of %d units): /api/fleet %lld bytes, answered "
                "in %lld ms; fleet resident %.1f MB\n",
                int(full.json()["sites"].toArray().size()), unitsEach, qint64(full.body.size()),
                qint64(asked.elapsed()), processUse(fleet.server.processId()).residentMb);
    for (int i = 0; i < boundSites; ++i)
        owner.publish("vesk/bound" + QByteArray::number(i) + "/status", {}, true);
    if (!QTest::qWaitFor([&] { return listed() == 0; }, 60000))
        std::fprintf(stderr, "bench_fleet: the sites at the bounds were not all forgotten\n");

    // 2. many sites
    std::vector<std::unique_ptr<MosquittoClient>> sites;
    for (int i = 0; i < siteCount; ++i) {
        auto client = std::make_unique<MosquittoClient>();
        MqttSession session = broker.session(QStringLiteral("s%1").arg(i));
        session.willTopic = "vesk/s" + QByteArray::number(i) + "/status";
        session.willPayload = "offline";
        QString why;
        if (!client->start(session, &why))
            return 1;
        sites.push_back(std::move(client));
    }
    const bool allConnected = QTest::qWaitFor(
        [&] {
            return std::all_of(sites.begin(), sites.end(),
                               [](const auto &c) { return c->isConnected(); });
        },
        30000);
    if (!allConnected)
        return 1;
    qint64 messages = 0;
    const auto publishAll = [&](bool withState, int tick) {
        for (int i = 0; i < siteCount; ++i) {
            const QByteArray site = "vesk/s" + QByteArray::number(i) + '/';
            if (tick == 0)
                sites[size_t(i)]->publish(site + "status", "online", true);
            for (int u = 0; u < 4; ++u) {
                const QString serial = QStringLiteral("%1%2").arg(i).arg(u);
                const QByteArray unit = site + serial.toLatin1() + '/';
                sites[size_t(i)]->publish(unit + "echo", R"({"text":"VVV"})", false);
                ++messages;
                if (withState) {
                    sites[size_t(i)]->publish(
                        unit + "state", state(serial, (tick / 40 + u) % 4 ? "keying" : "silent"),
                        true);
                    ++messages;
                }
            }
        }
    };
    const qint64 pid = fleet.server.processId();
    const ProcessUse start = processUse(pid);
    ProcessUse middle;
    QElapsedTimer run;
    run.start();
    for (int tick = 0; run.elapsed() < seconds * 1000; ++tick) {
        publishAll(tick % 40 == 0, tick);
        if (middle.residentMb == 0 && run.elapsed() >= seconds * 500)
            middle = processUse(pid);
        QTest::qWait(250);
    }
    const ProcessUse end = processUse(pid);
    const double cpu = 100 * (end.cpuSeconds - start.cpuSeconds) / (double(run.elapsed()) / 1000);
    std::printf("%d sites x 4 units, %d s, %lld messages: fleet CPU %.2f %%, resident %.1f / "
                "%.1f / %.1f MB at start / middle / end, %d sites held\n",
                siteCount, seconds, messages, cpu, start.residentMb, middle.residentMb,
                end.residentMb,
                int(fleet.request("GET", "/api/fleet").json()["sites"].toArray().size()));
    sites.clear();

    // 3. bytes per keying unit
    WebSite beacon;
    MosquittoClient counter;
    qint64 bytes = 0, count = 0;
    QMap<QByteArray, QPair<qint64, qint64>> byLeaf; // messages and bytes of each leaf
    QObject::connect(&counter, &MqttClient::received,
                     [&](const QByteArray &topic, const QByteArray &payload, bool) {
                         if (topic.endsWith("/status"))
                             return;
                         const qint64 size = topic.size() + payload.size() + 5; // header, lengths
                         bytes += size;
                         ++count;
                         auto &leaf = byLeaf[topic.mid(topic.lastIndexOf('/') + 1)];
                         ++leaf.first;
                         leaf.second += size;
                     });
    if (!connectClient(counter, broker, "owner", "vesk/beacon/#", nullptr) ||
        !startSite(beacon, broker, "beacon", {}, {"--beacon"}))
        return 1;
    QTest::qWait(5000); // the retained messages of the start
    bytes = 0;
    count = 0;
    byLeaf.clear();
    QElapsedTimer keying;
    keying.start();
    QTest::qWait(seconds * 1000);
    const double hours = double(keying.elapsed()) / 3600000;
    std::printf("a keying unit (qzsim's four memories): %lld messages, %.0f bytes an "
                "hour (%.0f messages an hour)\n",
                count, double(bytes) / hours, double(count) / hours);
    for (auto it = byLeaf.cbegin(); it != byLeaf.cend(); ++it)
        std::printf("  %s: %.0f messages, %.0f bytes an hour\n", it.key().constData(),
                    double(it->first) / hours, double(it->second) / hours);
    return 0;
}
