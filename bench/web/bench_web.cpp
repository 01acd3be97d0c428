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
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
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

QNetworkRequest apiRequest(const WebSite &site, const QString &path)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/").arg(site.port) + path));
    request.setRawHeader("Authorization", "Bearer " + site.token);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    return request;
}

void watchers(WebSite &site, int seconds)
{
    QObject context;
    int messages = 0;
    int echoes = 0;
    for (int i = 0; i < 20; ++i)
        QObject::connect(watcher(site, &context), &QWebSocket::textMessageReceived, &context,
                         [&messages, &echoes, i](const QString &message) {
                             ++messages;
                             if (i == 0 && message.contains(QLatin1String("\"echo\"")))
                                 ++echoes;
                         });
    // The unit keys all the time, as a beacon does: a text at its own speed, the next one as
    // soon as the first client has seen the last one's echo.
    const QByteArray text = "VVV DE QZ BEACON";
    QNetworkAccessManager driver;
    int sends = 0;
    const auto keyAgain = [&] {
        if (echoes < sends * text.size())
            return;
        ++sends;
        QNetworkReply *reply =
            driver.post(apiRequest(site, "units/65/send"), R"({"text": ")" + text + R"("})");
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    };
    QTimer pace;
    QObject::connect(&pace, &QTimer::timeout, &context, keyAgain);
    pace.start(100);
    QTest::qWait(3000);
    const auto before = usage(site.server.processId());
    const int messagesBefore = messages;
    const int echoesBefore = echoes;
    QTest::qWait(seconds * 1000);
    const auto after = usage(site.server.processId());
    pace.stop();
    std::printf("20 clients watching a keying unit for %d s: server CPU %.2f %%, resident "
                "%.1f MB (was %.1f MB); %d characters keyed, %d messages delivered\n",
                seconds, 100.0 * (after.first - before.first) / seconds, after.second,
                before.second, echoes - echoesBefore, messages - messagesBefore);
}

// One request of a loading client: of every ten, a memory and a tone stored into the unit's
// queue, five reads of the unit (info) and three of the list of units (answered without the
// unit).
QNetworkReply *loadRequest(QNetworkAccessManager &client, const WebSite &site, int n)
{
    switch (n % 10) {
    case 0:
        return client.put(apiRequest(site, "units/65/config"),
                          R"({"tone": ")" + QByteArray::number(600 + n % 100) + R"("})");
    case 5:
        return client.put(apiRequest(site, "units/65/memories/4"),
                          R"({"text": "LOAD )" + QByteArray::number(n) + R"(", "repeat": 300})");
    case 2:
    case 4:
    case 8:
        return client.get(apiRequest(site, "units"));
    default:
        return client.get(apiRequest(site, "units/65"));
    }
}

void load(WebSite &site, int requests)
{
    const qint64 pid = site.server.processId();
    const double start = usage(pid).second;
    double middle = 0;
    QElapsedTimer clock;
    clock.start();
    const int total = 50 * requests;
    int answered = 0;
    int finishedClients = 0;
    QMap<int, int> failed; // HTTP status (0: no answer) -> count
    QObject context;
    std::function<void(QNetworkAccessManager *, int)> next = [&](QNetworkAccessManager *client,
                                                                 int left) {
        if (left == 0) {
            ++finishedClients;
            return;
        }
        QNetworkReply *reply = loadRequest(*client, site, left);
        QObject::connect(reply, &QNetworkReply::finished, &context, [&, client, reply, left] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200)
                ++failed[status];
            reply->deleteLater();
            if (++answered == total / 2)
                middle = usage(pid).second;
            next(client, left - 1);
        });
    };
    for (int i = 0; i < 50; ++i)
        next(new QNetworkAccessManager(&context), requests);
    while (finishedClients < 50 && clock.elapsed() < 600000)
        QTest::qWait(50);
    const double end = usage(pid).second;
    int failures = 0;
    QStringList why;
    for (auto it = failed.cbegin(); it != failed.cend(); ++it) {
        failures += *it;
        why << QStringLiteral("%1 x HTTP %2").arg(*it).arg(it.key());
    }
    std::printf("load: 50 clients x %d requests (10 %% stores, 50 %% info, 40 %% list) in %.1f s, "
                "%d answered, %d failed%s\n"
                "  resident memory at start %.1f MB, middle %.1f MB, end %.1f MB\n",
                requests, double(clock.elapsed()) / 1000.0, answered, failures,
                why.isEmpty() ? "" : qPrintable(" (" + why.join(", ") + ")"), start, middle, end);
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
