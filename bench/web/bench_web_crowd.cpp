// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's figures against crowds that cost it memory or connections: the resident memory a
// client costs that pipelines 1 MB of requests for a 9 KB file and reads none of the answers
// (plain and TLS), and the owner's requests while 256 idle kept connections from four addresses
// hold the whole connection bound (each answered 200, or a 503 while no connection makes way).
#include "floodclient.h"
#include "testcerts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void pipelining(bool tls, const QString &cert, const QString &key)
{
    WebSite site;
    measuredAsHeld(site);
    if (!(tls ? site.start({}, {"--tls-cert", cert, "--tls-key", key}) : site.start())) {
        std::printf("pipelining: vesk-web did not start\n");
        return;
    }
    const qint64 start = residentKb(site.server.processId());
    std::unique_ptr<QTcpSocket> client;
    const FloodOutcome flood = pipelineWithoutReading(site, client, tls, 1024 * 1024);
    std::printf("pipelining without reading (%s): %lld KB of requests sent, resident memory "
                "%.1f MB at start, %.1f MB more at most\n",
                tls ? "TLS" : "plain", flood.sentBytes / 1024, double(start) / 1024.0,
                double(flood.growthKb) / 1024.0);
}

// 256 connections (64 from each of 127.0.0.10 to .13), each with one request answered and then
// idle; then 20 owner's requests from 127.0.0.2, one connection each.
void idleCrowd()
{
    WebSite site;
    if (!site.start()) {
        std::printf("idle crowd: vesk-web did not start\n");
        return;
    }
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    int held = 0;
    for (int i = 0; i < 256; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i / 64)));
        socket->connectToHost(QHostAddress::LocalHost, site.port);
        if (!socket->waitForConnected(5000))
            continue;
        socket->write(requestBytes("GET", "/", "127.0.0.1"));
        held += readReply(*socket, 5000).status == 200 ? 1 : 0;
        crowd.push_back(std::move(socket));
    }
    QList<double> times;
    int served = 0;
    for (int i = 0; i < 20; ++i) {
        QTcpSocket owner;
        owner.bind(QHostAddress(QStringLiteral("127.0.0.2")));
        QElapsedTimer clock;
        clock.start();
        owner.connectToHost(QHostAddress::LocalHost, site.port);
        if (!owner.waitForConnected(5000))
            continue;
        owner.write(requestBytes("GET", "/api/units", "127.0.0.1",
                                 {"Authorization: Bearer " + site.token}));
        served += readReply(owner, 5000).status == 200 ? 1 : 0;
        times.append(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    std::printf("idle crowd: %d of 256 kept connections served and held idle; the owner's "
                "requests: %d of 20 answered 200, median %.2f ms, max %.2f ms\n",
                held, served, times.value(times.size() / 2), times.isEmpty() ? 0 : times.last());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QLocale::setDefault(QLocale(QLocale::German));
    QTemporaryDir keys;
    const QString cert = keys.filePath(QStringLiteral("cert.pem"));
    const QString key = keys.filePath(QStringLiteral("key.pem"));
    pipelining(false, cert, key);
    if (makeKeyAndCertificate(key, cert))
        pipelining(true, cert, key);
    idleCrowd();
    return 0;
}
