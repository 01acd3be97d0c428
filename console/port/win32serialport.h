// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/namedserialport.h"

#include "port/pollpace.h"

#include <QElapsedTimer>
#include <QTimer>

namespace vesk {

// The system's serial port on Windows, over the Win32 communications API (included through
// systemserialport.h). The owning thread polls the driver's input queue and reads what it holds
// with reads that return at once: no thread, no overlapped I/O and no comm events, which behaves
// alike on Windows and under Wine, where comm events never reach a pseudo-terminal. It polls
// every few milliseconds while the line is busy and a few times a second once it has been quiet
// (PollPace). A device that goes away is found by the queue query failing.
//
//   closed --open()/openSystemName()--> open --close()--> closed
//   open --read or write error--> closed, lost(reason) raised from the event queue
class SystemSerialPort : public NamedSerialPort {
    Q_OBJECT
public:
    explicit SystemSerialPort(ComPortNames names, QObject *parent = nullptr);
    ~SystemSerialPort() override;

    bool isOpen() const override { return m_handle != nullptr; }
    void close() override;
    bool write(const QByteArray &data) override;
    void setInputLength(int length) override { m_inputLength = length; }
    QByteArray readInput() override;
    qint64 bytesWaiting() const override;

    // How often the input queue is read now (PollPace's busy or idle interval); 0 when closed.
    int pollInterval() const { return m_poll.isActive() ? m_poll.interval() : 0; }

private:
    bool openName(const QString &name) override;
    // Moves what the driver holds into the buffer; false (and the port lost) on a read error.
    bool takeArrived();
    void poll();
    void pace(bool active);

    void *m_handle = nullptr; // a HANDLE; null when closed
    QTimer m_poll;
    QElapsedTimer m_clock;
    PollPace m_pace;
    QByteArray m_buffer;
    int m_inputLength = 0;
};

} // namespace vesk
