// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's cost of a busy spot feed: a spot server of the benchmark's own sends 200 spots a
// second (a contest weekend on the skimmer network: thousands of calls, five spots a second of
// the beacon's own call among them) to a vesk-web serving qzsim as the beacon. Measured: the
// server's CPU over the run against a run of the same length without the feed, and the time
// from a beacon spot's line leaving the spot server to its "heard" event reaching a WebSocket
// client (what the page gets). Both ends are this process, so one clock times them.
//   bench_spots [seconds] [spots a second]      (60, 200)
#include "webserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>

namespace {

double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qsizetype(share * double(values.size() - 1) + 0.5)];
}

double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// Runs the event loop for ms (QTest::qWait sleeps between its rounds, which would be timed).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray spotLine(const QString &call, int snr)
{
    return QStringLiteral("DX de KM3T-2-#:  28263.9  %1 CW  %2 dB  18 WPM  BEACON     2259Z\r\n")
        .arg(call, -12)
        .arg(snr, 3)
        .toLatin1();
}

// The feed: after the login, spots every 10 ms; each fortieth line is the beacon's, whose
// sending time is kept by its signal report (a sequence number from 0 to 98).
struct Feeder {
    QTcpServer server;
    QTcpSocket *client = nullptr;
    QTimer tick;
    QElapsedTimer clock;
    QHash<int, qint64> sentAtNs; // by signal report
    qint64 lines = 0;
    int perSecond = 200;
    int sequence = 0;

    bool listen()
    {
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            client = server.nextPendingConnection();
            // Each line goes out as it is written: the time measured is vesk-web's.
            client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            client->write("Please enter your call: ");
        });
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [this] { send(); });
        clock.start();
        return server.listen(QHostAddress::LocalHost);
    }

    void send()
    {
        if (!client)
            return;
        // Lines due by now at perSecond, whatever the timer's own lateness.
        const qint64 due = clock.elapsed() * perSecond / 1000;
        QByteArray bytes;
        for (; lines < due; ++lines) {
            if (lines % 40 == 0) {
                const int snr = sequence++ % 99;
                client->write(bytes);
                bytes.clear();
                sentAtNs.insert(snr, clock.nsecsElapsed());
                client->write(spotLine(QStringLiteral("QZ1XYZ/B"), snr));
                client->flush();
            } else {
                bytes += spotLine(QStringLiteral("QY%1%2")
                                      .arg(lines % 10)
                                      .arg(QString::number(lines, 36).toUpper()),
                                  int(lines % 30));
            }
        }
        client->write(bytes);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    Feeder feeder;
    feeder.perSecond = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    if (!feeder.listen())
        return 1;
    const QStringList beacon{"--beacon",
                             "--keying-speedup",
                             "10",
                             "--memory",
                             "1:20:VVV DE QZ1XYZ/B",
                             "--memory",
                             "2:0:",
                             "--memory",
                             "3:0:",
                             "--memory",
                             "4:0:"};

    // Without the feed first: the same unit and client for as long.
    double baselinePercent = 0;
    {
        WebSite site;
        if (!site.start(beacon))
            return 1;
        QTest::qWait(2000);
        const double before = cpuSecondsOf(site.server.processId());
        QElapsedTimer run;
        run.start();
        QTest::qWait(seconds * 1000);
        baselinePercent =
            100 * (cpuSecondsOf(site.server.processId()) - before) / (double(run.elapsed()) / 1000);
    }

    WebSite site;
    if (!site.start(beacon,
                    {"--spots", QStringLiteral("127.0.0.1:%1").arg(feeder.server.serverPort()),
                     "--spots-login", "QZ9TST"}))
        return 1;
    QList<double> latenciesMs;
    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString &text) {
        const QJsonObject event = QJsonDocument::fromJson(text.toUtf8()).object();
        if (event["event"] != "heard")
            return;
        const auto sent = feeder.sentAtNs.constFind(event["snr"].toInt());
        if (sent != feeder.sentAtNs.cend())
            latenciesMs.append(double(feeder.clock.nsecsElapsed() - *sent) / 1e6);
    });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
    request.setRawHeader("Authorization", "Bearer " + site.token);
    socket.open(request);
    if (!QTest::qWaitFor([&] { return feeder.client && socket.isValid(); }, 10000))
        return 1;
    feeder.clock.restart();
    feeder.tick.start();
    runFor(2000); // the feed logged in and running
    latenciesMs.clear();
    const qint64 linesBefore = feeder.lines;
    const double before = cpuSecondsOf(site.server.processId());
    QElapsedTimer run;
    run.start();
    runFor(seconds * 1000);
    const double elapsed = double(run.elapsed()) / 1000;
    const double feedPercent = 100 * (cpuSecondsOf(site.server.processId()) - before) / elapsed;
    const double rate = double(feeder.lines - linesBefore) / elapsed;
    const QJsonValue unit = site.request("GET", "/api/units").json()[0];

    std::printf("spot feed: %.0f spots/s for %.0f s (%d of the beacon's heard at the page)\n", rate,
                elapsed, int(latenciesMs.size()));
    std::printf("vesk-web CPU: %.2f %% of a core with the feed, %.2f %% without: the feed costs "
                "%.2f %%\n",
                feedPercent, baselinePercent, feedPercent - baselinePercent);
    std::printf("spot line to page (WebSocket \"heard\"): p50 %.2f ms, p95 %.2f ms, max %.2f ms\n",
                percentile(latenciesMs, 0.5), percentile(latenciesMs, 0.95),
                percentile(latenciesMs, 1.0));
    std::printf("on air: %s\n", qPrintable(unit["on_air"].toString()));
    return 0;
}
