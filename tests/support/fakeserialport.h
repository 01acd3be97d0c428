// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fakeservices.h"

#include "port/serialport.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <functional>

// A serial port whose COM numbers behave as a test sets them up.
class FakeSerialPort : public vesk::SerialPort {
    Q_OBJECT
public:
    enum class Behaviour { Absent, Busy, Denied, Refuses, Silent, Device };

    struct Written {
        qint64 ms;
        QByteArray line;
    };

    FakeSerialPort() { m_clock.start(); }

    Behaviour behaviourOf(int com) const { return m_ports.value(com, Behaviour::Absent); }
    void setPort(int com, Behaviour behaviour) { m_ports.insert(com, behaviour); }

    // Sent by a Device port this long after it was opened.
    QByteArray identification = "DA10 v1.2 S/N : 50731 \r\n";
    int identifyAfterMs = 20;
    // Every write fails; the port stays open.
    bool failWrites = false;
    // The write of a line beginning with this fails because the device has gone, as on the real
    // port: the port closes during the write and the loss is raised afterwards, queued.
    QByteArray vanishAtWriteOf;

    // Characters arriving from the device.
    void arrive(const QByteArray &bytes)
    {
        m_buffer.append(bytes);
        raiseArrival();
    }

    // The device vanishes as the real port sees it on a read error: the port closes at once and
    // the loss is raised from the event queue.
    void unplug(const QString &reason = QStringLiteral("device unplugged"))
    {
        m_open = false;
        QMetaObject::invokeMethod(
            this, [this, reason] { emit lost(reason); }, Qt::QueuedConnection);
    }

    bool isOpen() const override { return m_open; }
    bool open(int com) override
    {
        if (m_open)
            return true;
        opened.append(com);
        m_last = com;
        switch (behaviourOf(com)) {
        case Behaviour::Absent:
            return fail(vesk::porterror::NoSuchPort, "no such port");
        case Behaviour::Busy:
            return fail(vesk::porterror::PortBusy, "in use by another program");
        case Behaviour::Denied:
            return fail(vesk::porterror::PermissionDenied, "permission denied");
        case Behaviour::Refuses:
            return fail(vesk::porterror::SettingsRefused, "settings refused");
        case Behaviour::Silent:
            break;
        case Behaviour::Device:
            // Only this opening's unit identifies itself: a close ends what it was about to send.
            QTimer::singleShot(identifyAfterMs, this, [this, opening = ++m_openings] {
                if (m_open && m_openings == opening)
                    arrive(identification);
            });
            break;
        }
        m_open = true;
        return true;
    }
    int openError() const override { return m_error; }
    QString openErrorText() const override { return m_errorText; }
    QString deviceName(int com) const override { return QStringLiteral("/dev/fake%1").arg(com); }
    bool reopen() override { return open(m_last); }
    void close() override
    {
        if (m_open) {
            ++closes;
            ++m_openings;
        }
        m_open = false;
    }
    bool write(const QByteArray &data) override
    {
        if (!m_open || failWrites)
            return false;
        if (!vanishAtWriteOf.isEmpty() && data.startsWith(vanishAtWriteOf)) {
            unplug(QStringLiteral("write error"));
            return false;
        }
        written.append({m_clock.elapsed(), data});
        if (onWrite)
            onWrite(data);
        return true;
    }
    void setInputLength(int length) override { m_inputLength = length; }
    QByteArray readInput() override
    {
        ++reads;
        return takeInput(m_buffer, m_inputLength);
    }
    qint64 bytesWaiting() const override { return m_buffer.size(); }

    QList<int> opened;
    QList<Written> written;
    int closes = 0;
    int reads = 0;
    std::function<void(const QByteArray &)> onWrite;
    qint64 now() const { return m_clock.elapsed(); }

private:
    bool fail(int number, const QString &text)
    {
        m_error = number;
        m_errorText = text;
        return false;
    }

    QHash<int, Behaviour> m_ports;
    QByteArray m_buffer;
    QElapsedTimer m_clock;
    bool m_open = false;
    int m_last = 0;
    int m_openings = 0;
    int m_inputLength = 256;
    int m_error = 0;
    QString m_errorText;
};

using vesk::test::FakeServices;
