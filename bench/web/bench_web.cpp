// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's figures against qzsim on a pseudo-terminal: click to wire (the API request to the
// line arriving at the unit) over 200 actions, echo to page (a "#W" record leaving the unit to
// the WebSocket message at a client), twenty clients watching a keying unit for a minute (the
// server's CPU and resident memory), and a bounded loopback load of 50 clients x 100 requests.
//
// qzsim stamps its log with its own clock. The two clocks are tied by the actions themselves:
// a reply leaves the unit before its response reaches the client, and a request leaves the
// client before its line reaches the unit, which brackets the offset between them. Latencies
// are reported with the bracket's end that makes them largest (upper bounds).
#include "webserver.h"

#include <QCoreApplication>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

double percentile(QList<double> values, double share)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[qsizetype(share * double(values.size() - 1) + 0.5)];
}

// The server's CPU seconds (user + system) and resident memory in MB, from /proc.
QPair<double, double> usage(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    const double cpu = (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
    double rss = 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            rss = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return {cpu, rss};
}

QWebSocket *watcher(const WebSite &site, QObject *parent)
{
    auto *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, parent);
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
    request.setRawHeader("Authorization", "Bearer " + site.token);
    socket->open(request);
    return socket;
}

void clickToWireAndEcho(WebSite &site, QElapsedTimer &clock)
{
    // Local times (ms on clock) of each request and its response, and of each echo event.
    QList<double> sent, answered, echoes;
    QObject context;
    QWebSocket *events = watcher(site, &context);
    QObject::connect(events, &QWebSocket::textMessageReceived, &context,
                     [&](const QString &message) {
                         if (message.contains(QLatin1String("\"echo\"")))
                             echoes.append(double(clock.nsecsElapsed()) / 1e6);
                     });
    QTest::qWait(500);
    const qsizetype linesBefore = site.sim->receivedLines().size();
    for (int i = 0; i < 200; ++i) {
        const QByteArray tone = QByteArray::number(600 + i % 100);
        sent.append(double(clock.nsecsElapsed()) / 1e6);
        const HttpReply reply =
            site.request("PUT", "/api/units/65/config", R"({"tone": ")" + tone + R"("})");
        answered.append(double(clock.nsecsElapsed()) / 1e6);
        if (reply.status != 200)
            std::printf("config %d: HTTP %d %s\n", i, reply.status, reply.body.constData());
    }
    QTest::qWait(300); // the log catches up
    // The unit's lines since the start: each action's first line, and the replies.
    const QList<QzSim::Line> lines = site.sim->receivedLines().mid(linesBefore);
    QList<double> wireIn;
    for (const QzSim::Line &line : lines)
        if (line.text.startsWith('F'))
            wireIn.append(line.ms);
    QList<double> replyOut;
    for (const QzSim::Line &line : site.sim->sentLines())
        if (line.text.startsWith("#O"))
            replyOut.append(line.ms);
    replyOut = replyOut.mid(replyOut.size() - qMin(replyOut.size(), answered.size()));
    const qsizetype n = qMin(wireIn.size(), sent.size());
    // offset = qzsim time - local time, bracketed by [low, high].
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < n; ++i)
        high = qMin(high, wireIn[i] - sent[i]);
    for (qsizetype i = 0; i < qMin(replyOut.size(), answered.size()); ++i)
        low = qMax(low, replyOut[i] - answered[i]);
    QList<double> clickToWire;
    for (qsizetype i = 0; i < n; ++i)
        clickToWire.append(wireIn[i] - low - sent[i]);
    std::printf("click to wire (PUT config -> its line at the unit), %lld actions:\n"
                "  median %.2f ms, 95th percentile %.2f ms (clock bracket %.2f ms)\n",
                qlonglong(n), percentile(clickToWire, 0.5), percentile(clickToWire, 0.95),
                high - low);

    // Echoes: short texts keyed one at a time, each once its echo is complete.
    const double echoesFrom = site.sim->log().last().ms;
    echoes.clear();
    for (int i = 0; i < 20; ++i) {
        const qsizetype expected = echoes.size() + 5;
        site.request("POST", "/api/units/65/send", R"({"text": "EEEEE"})");
        for (int wait = 0; wait < 100 && echoes.size() < expected; ++wait)
            QTest::qWait(50);
    }
    QTest::qWait(300);
    QList<double> echoOut;
    for (const QzSim::Record &record : site.sim->log())
        if (record.direction == QzSim::Direction::Out && record.ms > echoesFrom &&
            record.bytes.startsWith("#W"))
            echoOut.append(record.ms);
    if (echoOut.size() != echoes.size())
        std::printf("  (%lld echo records, %lld echo messages: paired in order)\n",
                    qlonglong(echoOut.size()), qlonglong(echoes.size()));
    QList<double> echoToPage;
    for (qsizetype i = 0; i < qMin(echoOut.size(), echoes.size()); ++i)
        echoToPage.append(echoes[i] - (echoOut[i] - high));
    std::printf("echo to page (#W leaving the unit -> WebSocket message), %lld echoes:\n"
                "  median %.2f ms, 95th percentile %.2f ms\n",
                qlonglong(echoToPage.size()), percentile(echoToPage, 0.5),
                percentile(echoToPage, 0.95));
}

void watchers(WebSite &site, int seconds)
{
    QObject context;
    int messages = 0;
    for (int i = 0; i < 20; ++i)
        QObject::connect(watcher(site, &context), &QWebSocket::textMessageReceived, &context,
                         [&messages] { ++messages; });
    // Memory 1 keyed over and over: its text played every few seconds.
    site.request("PUT", "/api/units/65/memories/1", R"({"text": "VVV DE QZ", "repeat": 2})");
    site.request("POST", "/api/units/65/play/1", "{}");
    QTest::qWait(2000);
    const auto before = usage(site.server.processId());
    QTest::qWait(seconds * 1000);
    const auto after = usage(site.server.processId());
    std::printf("20 clients watching a keying unit for %d s: server CPU %.2f %%, resident "
                "%.1f MB (was %.1f MB), %d messages delivered\n",
                seconds, 100.0 * (after.first - before.first) / seconds, after.second,
                before.second, messages);
}

void load(WebSite &site, int requests)
{
    const auto before = usage(site.server.processId());
    QElapsedTimer clock;
    clock.start();
    int failed = 0;
    int done = 0;
    QList<QNetworkAccessManager *> clients;
    QObject context;
    std::function<void(QNetworkAccessManager *, int)> next = [&](QNetworkAccessManager *client,
                                                                 int left) {
        if (left == 0) {
            ++done;
            return;
        }
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1/api/units/65").arg(site.port)));
        request.setRawHeader("Authorization", "Bearer " + site.token);
        QNetworkReply *reply = nullptr;
        if (left % 4 == 0) { // every fourth a setting stored, queued on the unit
            request.setUrl(
                QUrl(QStringLiteral("http://127.0.0.1:%1/api/units/65/config").arg(site.port)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            reply =
                client->put(request, R"({"tone": ")" + QByteArray::number(600 + left) + R"("})");
        } else {
            reply = client->get(request);
        }
        QObject::connect(reply, &QNetworkReply::finished, &context, [&, client, reply, left] {
            if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
                ++failed;
            reply->deleteLater();
            next(client, left - 1);
        });
    };
    for (int i = 0; i < 50; ++i) {
        clients.append(new QNetworkAccessManager(&context));
        next(clients.last(), requests);
    }
    while (done < 50 && clock.elapsed() < 600000)
        QTest::qWait(50);
    const auto after = usage(site.server.processId());
    std::printf("load: 50 clients x %d requests (a quarter of them tone stores) in %.1f s, %d "
                "clients unfinished, %d failed; resident %.1f MB before, %.1f MB after\n",
                requests, double(clock.elapsed()) / 1000.0, 50 - done, failed, before.second,
                after.second);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QLocale::setDefault(QLocale(QLocale::German));
    // Arguments: the seconds of watching (60) and the requests of each loading client (100).
    const int watchSeconds = argc > 1 ? QByteArray(argv[1]).toInt() : 60;
    const int requests = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    WebSite site;
    if (!site.start()) {
        std::printf("vesk-web or qzsim did not start\n%s\n", site.log().constData());
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    clickToWireAndEcho(site, clock);
    load(site, requests);
    watchers(site, watchSeconds); // last: the unit keeps keying
    return 0;
}
