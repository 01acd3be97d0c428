// SPDX-License-Identifier: GPL-3.0-or-later
// The console's side of the line in the simulator's tests: a QSerialPort opened as the console
// opens it, and the start of a test with the unit's identification read.
#pragma once

#include "qzsimprocess.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTest>

// A port opened as the console opens it: 19200 8N1, no flow control.
class ConsolePort {
public:
    explicit ConsolePort(const QString &path, qint32 baud = 19200)
    {
        m_port.setPortName(path);
        m_port.setBaudRate(baud);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
    }
    bool open() { return m_port.open(QIODevice::ReadWrite); }
    QString error() const { return m_port.errorString(); }
    void close() { m_port.close(); }

    void send(const QByteArray &line)
    {
        m_port.write(line + "\r\n");
        m_port.waitForBytesWritten(1000);
    }

    // Everything read so far, waiting until it holds `needle` or the time runs out.
    QByteArray readUntil(const QByteArray &needle, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        drain();
        while (!m_buffer.contains(needle) && !deadline.hasExpired()) {
            m_port.waitForReadyRead(20);
            drain();
        }
        return m_buffer;
    }
    // Reads for a while and returns everything read.
    QByteArray readFor(int ms)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            m_port.waitForReadyRead(20);
            drain();
        }
        return m_buffer;
    }
    // Takes what the port holds already: bytes that came in while events were processed
    // elsewhere raise no new readyRead for waitForReadyRead to see.
    void drain() { m_buffer += m_port.readAll(); }
    void clear() { m_buffer.clear(); }
    QSerialPort &port() { return m_port; }

private:
    QSerialPort m_port;
    QByteArray m_buffer;
};

const QByteArray IdLine = "DA10 v1.23 S/N : 50731 \r\n";

// Starts qzsim with a short boot and opens its port; the identification line has been read.
#define START_AND_OPEN(sim, port, ...)                                                             \
    QVERIFY2(sim.start(QStringList{"--boot-ms", "50"} + QStringList(__VA_ARGS__)),                 \
             qPrintable(sim.error()));                                                             \
    ConsolePort port(sim.slavePath());                                                             \
    QVERIFY2(port.open(), qPrintable(port.error()));                                               \
    QVERIFY(port.readUntil("\r\n").endsWith("\r\n"));                                              \
    port.clear()
