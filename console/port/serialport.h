// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

namespace vesk {

// Error numbers of opening a port. The scan skips a port on any of them; the first two are the
// ordinary "nothing here" answers, the other two are remembered and shown to the user.
namespace porterror {
inline constexpr int NoSuchPort = 8002;       // the COM number names no port
inline constexpr int PortBusy = 8005;         // another program holds the port open
inline constexpr int PermissionDenied = 8010; // the user may not open the device
inline constexpr int SettingsRefused = 8015;  // the port opened but refused 19200,n,8,1
} // namespace porterror

// Event codes raised by the port.
namespace portevent {
inline constexpr int Arrival = 2; // characters have arrived
} // namespace portevent

// The console's serial port: one device line at 19200 baud, no parity, 8 data bits, 1 stop bit.
// Every arrival of characters raises commEvent(Arrival), queued so that a handler that waits
// (and handles events meanwhile) sees the events of data arriving during its wait. Reading is
// the only way characters leave the port's buffer. A Ctrl-Z is an ordinary character.
class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isOpen() const = 0;

    // Opens COM comPort with the line settings, data-terminal-ready on, request-to-send off,
    // no handshaking. Does nothing and returns true when already open. On failure the port
    // stays closed and openError()/openErrorText() tell why.
    virtual bool open(int comPort) = 0;
    virtual int openError() const = 0;
    virtual QString openErrorText() const = 0;

    // The device the port number names, for messages ("" when none).
    virtual QString deviceName(int comPort) const = 0;

    // The COM numbers that name a port now, ascending; none when the port cannot tell.
    virtual QList<int> existingPorts() const { return {}; }

    // Opens again the port last opened, with the same settings.
    virtual bool reopen() = 0;

    // Closing a closed port does nothing.
    virtual void close() = 0;

    // Writes the whole text in one write. False when the port is not open or the write failed.
    virtual bool write(const QByteArray &data) = 0;

    // The most characters one readInput() returns.
    virtual void setInputLength(int length) = 0;

    // Returns the waiting characters, at most the input length, and removes them.
    virtual QByteArray readInput() = 0;

    // Characters waiting to be read.
    virtual qint64 bytesWaiting() const = 0;

signals:
    // Raised for every arrival of characters (code Arrival), queued, never from inside the
    // read itself.
    void portEvent(int code);
    // The device went away (read or resource error); the port has been closed.
    void lost(const QString &reason);

protected:
    // Implementations call this for every arrival. The event is queued, so it reaches the
    // handler even while an earlier handler call is waiting. Handler calls nest at most
    // MaxNesting deep: an arrival beyond that is raised once the innermost call has returned,
    // so a device that never stops sending cannot exhaust the stack.
    void raiseArrival();

    // What readInput() returns from the characters a port holds in buffer: at most inputLength
    // of them (all when inputLength is 0), removed from buffer. When some are left, another
    // arrival is raised for them.
    QByteArray takeInput(QByteArray &buffer, int inputLength);

private:
    void deliverArrival();

    static constexpr int MaxNesting = 16;
    int m_eventCode = 0;
    int m_depth = 0;
    bool m_deferred = false;

public:
    int commEvent() const { return m_eventCode; }
};

} // namespace vesk
