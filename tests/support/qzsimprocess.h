// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Runs qzsim, the simulated QZ unit, as a child process for one test.
//
//   QzSim sim;
//   QVERIFY2(sim.start({"--link", dir.filePath("ports/com3")}), qPrintable(sim.error()));
//   ... open sim.slavePath() (or the link) with QSerialPort at 19200 8N1 ...
//   QVERIFY(sim.waitFor([](const QzSim &s) { return s.sent().contains("DA10"); }));
//   QCOMPARE(sim.receivedLines().first().text, QByteArray("L"));
//
// Every run logs to a file in the fixture's own temporary folder (unless the arguments name a
// --log of their own), so the wire traffic can be asserted: which bytes arrived, which left,
// and when, in milliseconds since qzsim started. The destructor stops qzsim (SIGTERM, then
// waits; SIGKILL only if it does not end).
class QzSim {
public:
    enum class Direction { In, Out, Event };

    // One line of the log: a read from the line (In), a write to it (Out) or an event such as
    // "open", "close", "line 19200 8N1", "unplug" (Event; bytes then hold the event's text).
    struct Record {
        double ms = 0;
        Direction direction = Direction::Event;
        QByteArray bytes;
    };

    // One line of text taken from the concatenated bytes of one direction, without its CR LF;
    // ms is the time of the record that brought its first byte.
    struct Line {
        double ms = 0;
        QByteArray text;
    };

    QzSim();
    ~QzSim();
    QzSim(const QzSim &) = delete;
    QzSim &operator=(const QzSim &) = delete;

    // The qzsim program this build made.
    static QString program();

    // Starts qzsim with the given arguments and waits until it printed the slave's path.
    // False, with error(), when it did not start or did not print the path in time.
    bool start(const QStringList &arguments = {}, int timeoutMs = 10000);
    QString error() const { return m_error; }

    QString slavePath() const { return m_slavePath; }
    QString logPath() const { return m_logPath; }
    // A path in the fixture's temporary folder (for --flash-out, links, avrdude files).
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // The log as written so far.
    QList<Record> log() const;
    QByteArray received() const; // every byte that arrived from the port's user
    QByteArray sent() const;     // every byte the unit sent
    QList<Line> receivedLines() const;
    QList<Line> sentLines() const;
    QList<Record> events() const;
    // How often the port has been opened (each opening resets the unit).
    int opens() const;
    // Whether the last lines that arrived are texts, in this order.
    bool lastReceived(const QList<QByteArray> &texts) const;

    // Processes events and rereads the log until condition holds; false after timeoutMs.
    bool waitFor(const std::function<bool(const QzSim &)> &condition, int timeoutMs = 10000) const;

    // Stops qzsim (SIGTERM) and waits for it. Returns its exit code, -1 when it crashed or had
    // to be killed. Stopping a stopped fixture returns the code it ended with.
    int stop(int timeoutMs = 10000);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QProcess &process() { return m_process; }

private:
    QByteArray joined(Direction direction) const;
    QList<Line> lines(Direction direction) const;

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_slavePath;
    QString m_logPath;
    QString m_error;
    int m_exitCode = -1;
    bool m_started = false;
    // The log read so far.
    mutable QList<Record> m_records;
    mutable qint64 m_logOffset = 0;
    mutable QByteArray m_partial;
};
