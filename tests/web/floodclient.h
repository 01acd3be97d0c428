// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Clients that cost a server memory or connections without ever being served: one that
// pipelines requests and never reads their answers, and a crowd of idle kept connections. The
// attack tests and the web benchmark share them.
#include "webserver.h"

#include <QSslSocket>

#include <algorithm>
#include <vector>

// Resident memory of process pid in KB; 0 when it cannot be read.
inline qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// For a server whose memory is measured: under AddressSanitizer freed memory is held back for a
// while (to catch a use after it is freed), which would count as held; the server started after
// this returns it at once.
inline void measuredAsHeld(WebSite &site)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("ASAN_OPTIONS")))
        return;
    environment.insert(
        QStringLiteral("ASAN_OPTIONS"),
        environment.value(QStringLiteral("ASAN_OPTIONS")) +
            QStringLiteral(":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"));
    site.server.setProcessEnvironment(environment);
}

inline qint64 unsentBytes(const QTcpSocket &socket)
{
    const auto *tls = qobject_cast<const QSslSocket *>(&socket);
    return socket.bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

struct FloodOutcome {
    qint64 sentBytes = 0; // of the requests, what left the client
    qint64 growthKb = -1; // the server's largest resident memory over its start, -1: no client
};

// Pipelines requestBytes of "GET path" (no credentials) on one connection, plain or TLS, and
// never reads an answer: the client takes in at most 4 KB. Watches the server's resident memory
// until neither the client's sending nor the server's memory has moved for 3 s (at most 60 s).
// The client is still connected on return.
inline FloodOutcome pipelineWithoutReading(WebSite &site, std::unique_ptr<QTcpSocket> &client,
                                           bool tls, qint64 requestBytes,
                                           const QByteArray &path = "/unitview.js")
{
    FloodOutcome outcome;
    if (tls) {
        auto *socket = new QSslSocket;
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        client.reset(socket);
    } else {
        client = std::make_unique<QTcpSocket>();
    }
    client->setReadBufferSize(4096);
    if (tls) {
        auto *socket = static_cast<QSslSocket *>(client.get());
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), site.port);
        if (!socket->waitForEncrypted(10000))
            return outcome;
    } else {
        client->connectToHost(QHostAddress::LocalHost, site.port);
        if (!client->waitForConnected(5000))
            return outcome;
    }
    const QByteArray one = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    QByteArray flood;
    while (flood.size() < requestBytes)
        flood += one;
    const qint64 pid = site.server.processId();
    const qint64 start = residentKb(pid);
    qint64 peak = start;
    client->write(flood);
    QElapsedTimer clock, still;
    clock.start();
    still.start();
    qint64 unsent = unsentBytes(*client);
    while (still.elapsed() < 3000 && clock.elapsed() < 60000) {
        QTest::qWait(50);
        const qint64 now = residentKb(pid);
        const qint64 left = unsentBytes(*client);
        if (left != unsent || now > peak + 256)
            still.restart();
        unsent = left;
        peak = std::max(peak, now);
    }
    outcome.sentBytes = flood.size() - unsent;
    outcome.growthKb = peak - start;
    return outcome;
}
