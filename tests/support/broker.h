// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A real Mosquitto broker for one test, on a free loopback port, with a password file and an
// access list as a fleet's broker has them (see docs/fleet.md):
//   site users (named as their site)  read and write vesk/SITE/#, write their discovery
//                                     (homeassistant/+/NODE/#, NODE of discovery.h)
//   "fleet"                           reads vesk/#, writes nothing
//   "owner"                           sends commands, reads their results and everything else
// Anonymous clients are refused. Given a certificate and its key, it listens with TLS on a
// second loopback port too (mqtts://). Nothing is kept on disk: a restart loses every retained
// message, so whatever is seen after one was published again.
#include "discovery.h"
#include "mosquittoclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

inline constexpr const char *BrokerPassword = "broker secret 42";

class Broker {
public:
    static QString program()
    {
        const QString found = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
        return found.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("mosquitto"),
                                                                {QStringLiteral("/usr/sbin")})
                               : found;
    }

    ~Broker() { stop(); }

    // Writes the files and starts the broker; users each get BrokerPassword.
    bool start(const QStringList &users, const QString &certFile = {}, const QString &keyFile = {})
    {
        m_port = freePort();
        m_tlsPort = certFile.isEmpty() ? 0 : freePort();
        if (program().isEmpty() || m_port == 0 || (!certFile.isEmpty() && m_tlsPort == 0))
            return false;
        const QString passwords = m_dir.filePath(QStringLiteral("passwd"));
        for (const QString &user : users + QStringList{"fleet", "owner"}) {
            QStringList arguments{"-b", passwords, user, BrokerPassword};
            if (!QFile::exists(passwords))
                arguments.prepend(QStringLiteral("-c"));
            if (QProcess::execute(QStringLiteral("mosquitto_passwd"), arguments) != 0)
                return false;
        }
        QFile::setPermissions(passwords, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QByteArray acl;
        for (const QString &site : users)
            acl += "user " + site.toUtf8() + "\ntopic readwrite vesk/" + site.toUtf8() +
                   "/#\ntopic write homeassistant/+/" + vesk::fleet::discoveryNode(site).toUtf8() +
                   "/#\n";
        writeFile(QStringLiteral("acl"), acl + "user fleet\n"
                                               "topic read vesk/#\n"
                                               "user owner\n"
                                               "topic readwrite vesk/#\n"
                                               "topic read homeassistant/#\n");
        writeFile(QStringLiteral("mosquitto.conf"),
                  "listener " + QByteArray::number(m_port) + " 127.0.0.1\n" +
                      (getuid() == 0 ? "user root\n" : "") +
                      "allow_anonymous false\n"
                      "password_file " +
                      passwords.toUtf8() + "\nacl_file " +
                      m_dir.filePath(QStringLiteral("acl")).toUtf8() +
                      "\npersistence false\nlog_dest stderr\nlog_type error\nlog_type "
                      "warning\n" +
                      (m_tlsPort == 0
                           ? QByteArray()
                           : "listener " + QByteArray::number(m_tlsPort) + " 127.0.0.1\ncertfile " +
                                 certFile.toUtf8() + "\nkeyfile " + keyFile.toUtf8() + "\n"));
        return run();
    }

    // Stops the broker as a crash would (SIGKILL): no client is told.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Starts it again on the same port.
    bool run()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program(), {"-c", m_dir.filePath(QStringLiteral("mosquitto.conf"))});
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(500))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // A port that was free a moment ago on loopback; 0 when none could be had.
    static quint16 freePort()
    {
        QTcpServer probe;
        return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : quint16(0);
    }

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }
    QString tlsUrl() const { return QStringLiteral("mqtts://127.0.0.1:%1").arg(m_tlsPort); }
    QByteArray output() { return m_process.readAll(); }

    vesk::fleet::MqttSession session(const QString &user) const
    {
        vesk::fleet::MqttSession session;
        session.host = QStringLiteral("127.0.0.1");
        session.port = m_port;
        session.user = user;
        session.password = BrokerPassword;
        session.clientId = QStringLiteral("test-%1-%2").arg(user).arg(++m_clients);
        session.keepAliveS = 5;
        return session;
    }

private:
    void writeFile(const QString &name, const QByteArray &content)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }

    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    mutable int m_clients = 0;
};

// What a test's client has received: the last payload of each topic, and every message in
// arrival order.
struct Heard {
    struct Message {
        QByteArray topic, payload;
        bool retained = false;
    };
    QHash<QByteArray, QByteArray> last;
    QList<Message> all;

    void listen(vesk::fleet::MqttClient &client)
    {
        QObject::connect(&client, &vesk::fleet::MqttClient::received, &client,
                         [this](const QByteArray &topic, const QByteArray &payload, bool retained) {
                             last.insert(topic, payload);
                             all.append({topic, payload, retained});
                         });
    }
    QList<Message> on(const QByteArray &topic) const
    {
        QList<Message> found;
        for (const Message &message : all)
            if (message.topic == topic)
                found.append(message);
        return found;
    }
};
