// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/serialport.h"
#include "protocol/replies.h"
#include "state/delay.h"
#include "unit/unitpacing.h"

#include <functional>

namespace vesk {

// The main window's waits: fixed pauses of its timed wait (Delay) after each request, trusting
// the receive handler to store what arrives meanwhile. The receive handler runs on every
// arrival: it waits 50 ms, reads what is there and interprets it into the process-wide shared
// values; the texts it produces are for the window to show (textsRead).
//
// The identification is waited for with a counter that advances every step and gives the port
// up once it passes its limit. Writes go through the window's own write, which tells the user
// of a failure.
class TimedPacing : public UnitPacing {
    Q_OBJECT
public:
    using Write = std::function<bool(const QByteArray &line)>;

    TimedPacing(SerialPort &port, SharedState &shared, MainValues &main, WaitTimer &wait,
                Write write, QObject *parent = nullptr);

    // The identification wait: the counter advances every stepMs; the port is given up once it
    // passes limit.
    void setSilentPortWait(int limit, int stepMs);

    // The receive handler.
    void HandlePortEvent();

    // The shared values' COM number follows the place; the device is not found yet.
    void begin(const UnitPlace &place) override;
    bool waitForIdentification() override;
    bool identified() const override { return m_main.deviceFound != 0 && m_port.isOpen(); }
    // A 1000 ms pause, then "L", "M", "N", "O", each followed by 100 ms.
    bool readParameters() override;
    // The receive handler takes the identification whenever it comes; only a port handed over
    // while no unit was identified on it (awaitIdentificationOnReopen()) is waited on for the
    // identification, as the scan waits, and counts as reopened only once it came.
    bool reopened() override;
    void awaitIdentificationOnReopen(bool await) { m_awaitOnReopen = await; }
    void finish() override {}

    const SharedState &unit() const override { return m_shared; }
    double toneFrequency() const override { return m_main.toneFrequency; }

signals:
    // A conversation began on the port just opened.
    void begun();
    // What one read of the receive handler gives the window to show.
    void textsRead(const vesk::WindowTexts &texts);
    // What one read of the receive handler took, once it is interpreted.
    void received(const QString &text);

private:
    SerialPort &m_port;
    SharedState &m_shared;
    MainValues &m_main;
    WaitTimer &m_wait;
    Write m_write;
    int m_silentLimit = 5;
    int m_silentStepMs = 500;
    bool m_awaitOnReopen = false;
};

} // namespace vesk
