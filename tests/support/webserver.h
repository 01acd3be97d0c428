// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// vesk-web as a beacon site runs it, for one test: the program copied into a folder of its own
// (its backups go there), a password (unless told otherwise) and a token in its data folder, one
// simulated unit on a pseudo-terminal given with --device (so the unit is number 65), and a plain
// HTTP client.
#include "qzsimprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

inline constexpr const char *Password = "beacon on the hill";

struct HttpReply {
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // names in lower case; the last of a repeated one
    QList<QByteArray> cookies;             // every Set-Cookie value
    QByteArray body;
    QJsonValue json() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    QString error() const { return json()[QStringLiteral("error")].toString(); }
};

// Reads one response from socket: headers, then Content-Length bytes. The bytes stay in the
// socket until the whole response is there, so a call that runs out of time loses nothing and
// a later call reads the response. Status 0 when the server closed the connection or did not
// answer in time.
inline HttpReply readReply(QTcpSocket &socket, int timeoutMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QByteArray data = socket.peek(socket.bytesAvailable());
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            HttpReply reply;
            const QList<QByteArray> lines = data.left(headEnd).split('\n');
            reply.status = lines[0].split(' ').value(1).toInt();
            for (const QByteArray &line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                reply.headers.insert(line.left(colon).trimmed().toLower(),
                                     line.mid(colon + 1).trimmed());
                if (line.left(colon).trimmed().toLower() == "set-cookie")
                    reply.cookies.append(line.mid(colon + 1).trimmed());
            }
            const qint64 length = reply.headers.value("content-length").toLongLong();
            if (data.size() >= headEnd + 4 + length) {
                reply.body = data.mid(headEnd + 4, length);
                socket.read(headEnd + 4 + length);
                return reply;
            }
        }
        if (clock.elapsed() >= timeoutMs || socket.state() != QAbstractSocket::ConnectedState)
            return HttpReply{};
        socket.waitForReadyRead(100);
    }
}

// A request's bytes: method, path, Host, the extra header lines, and the body with its length.
inline QByteArray requestBytes(const QByteArray &method, const QByteArray &path,
                               const QByteArray &host, const QList<QByteArray> &headers = {},
                               const QByteArray &body = {})
{
    QByteArray bytes = method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &header : headers)
        bytes += header + "\r\n";
    if (!body.isEmpty() || method == "POST" || method == "PUT")
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

struct WebSite {
    QTemporaryDir root;
    QString folder;
    QString program;
    QString unitLink;
    QByteArray token;
    std::unique_ptr<QzSim> sim = std::make_unique<QzSim>();
    QProcess server;
    quint16 port = 0;
    QByteArray serverLog;
    // When set, start() leaves the unit out: the server is given no --device and scans its
    // "ports" folder, where startUnit() puts the unit as COM3.
    bool scanning = false;
    // The unit's link under the root folder, and what --device names it by: its whole path when
    // empty, else this (a relative path), the server started in the root folder.
    QString unitName = QStringLiteral("unit");
    QString deviceGiven;
    // When unset, start() stores no password: the server starts with its set-up open.
    bool withPassword = true;
    // A command the server is started through, the program and its arguments after it (unshare
    // ..., for one); none when empty.
    QStringList wrapper;

    ~WebSite()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished(2000);
        }
    }

    QString dataFolder() const { return root.filePath(QStringLiteral("data")); }

    // Runs the program to its end with input on its standard input.
    QProcess::ExitStatus run(const QStringList &arguments, const QByteArray &input,
                             QByteArray *out = nullptr, int *code = nullptr) const
    {
        QProcess process;
        process.start(program, arguments + QStringList{"--data-folder", dataFolder()});
        process.waitForStarted();
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(60000);
        if (out)
            *out = process.readAllStandardOutput();
        if (code)
            *code = process.exitCode();
        return process.exitStatus();
    }

    bool startUnit(const QStringList &simArguments = {})
    {
        sim = std::make_unique<QzSim>();
        return sim->start(QStringList{"--link", unitLink, "--boot-ms", "200"} + simArguments);
    }

    bool start(const QStringList &simArguments = {}, const QStringList &webArguments = {})
    {
        folder = QFileInfo(root.path()).canonicalFilePath() + QStringLiteral("/site");
        program = folder + QStringLiteral("/vesk-web");
        unitLink = scanning ? folder + QStringLiteral("/ports/com3") : root.filePath(unitName);
        if (!QDir().mkpath(QFileInfo(unitLink).path()))
            return false;
        if (!QDir().mkpath(folder + QStringLiteral("/ports")) ||
            !QFile::copy(QStringLiteral(VESK_WEB_PATH), program))
            return false;
        if (withPassword &&
            run({"--set-password"}, QByteArray(Password) + '\n') != QProcess::NormalExit)
            return false;
        if (run({"--new-token"}, {}, &token) != QProcess::NormalExit)
            return false;
        token = token.trimmed();
        if (!scanning && !startUnit(simArguments))
            return false;
        return launch(webArguments);
    }

    // Starts the server (again, after stop()) on the same data folder and unit.
    bool launch(const QStringList &webArguments = {})
    {
        serverLog.clear();
        server.setProcessChannelMode(QProcess::SeparateChannels);
        const QStringList unit =
            scanning ? QStringList()
                     : QStringList{"--device", deviceGiven.isEmpty() ? unitLink : deviceGiven};
        const QStringList arguments =
            QStringList{"--listen", "127.0.0.1:0", "--data-folder", dataFolder()} + unit +
            webArguments;
        server.setWorkingDirectory(root.path());
        if (wrapper.isEmpty())
            server.start(program, arguments);
        else
            server.start(wrapper.first(), wrapper.mid(1) + QStringList{program} + arguments);
        static const QRegularExpression listening(
            QStringLiteral("listening on https?://[^:]+:(\\d+)/"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            server.waitForReadyRead(100);
            serverLog += server.readAllStandardError();
            const auto match = listening.match(QString::fromUtf8(serverLog));
            if (match.hasMatch() && serverLog.contains("ready")) {
                port = quint16(match.captured(1).toUInt());
                awaitMemoryRead();
                return true;
            }
        }
        return false;
    }

    // Stops the server as a service manager does (SIGTERM); true once it ended by itself.
    bool stop()
    {
        server.terminate();
        return server.waitForFinished(20000) && server.exitStatus() == QProcess::NormalExit;
    }

    // After the parameters of a connect the server reads the four memories for its keying
    // watch: a test that counts the lines on the wire starts once they are read.
    void awaitMemoryRead() const
    {
        if (scanning || !wire().contains("O"))
            return;
        QElapsedTimer clock;
        clock.start();
        while (!wire().contains("K4") && clock.elapsed() < 10000)
            QTest::qWait(20);
    }

    QByteArray log()
    {
        serverLog += server.readAllStandardError();
        return serverLog;
    }

    // One request on a connection of its own; headers as "Name: value" lines.
    HttpReply request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                      QList<QByteArray> headers = {}, bool withToken = true) const
    {
        QTcpSocket socket;
        if (!send(socket, method, path, body, headers, withToken))
            return {};
        return readReply(socket);
    }

    // Connects socket and sends one request on it without waiting for the answer; false when
    // the connection or the write failed.
    bool send(QTcpSocket &socket, const QByteArray &method, const QByteArray &path,
              const QByteArray &body = {}, QList<QByteArray> headers = {},
              bool withToken = true) const
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return false;
        if (withToken)
            headers.append("Authorization: Bearer " + token);
        const QByteArray host = "127.0.0.1:" + QByteArray::number(port);
        socket.write(requestBytes(method, path, host, headers, body));
        return socket.waitForBytesWritten(5000);
    }

    // Lines the unit received.
    QList<QByteArray> wire() const
    {
        QList<QByteArray> lines;
        for (const auto &line : sim->receivedLines())
            lines.append(line.text);
        return lines;
    }
};
