// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "application.h"
#include "bootloader.h"

#include <QList>
#include <QRandomGenerator>

#include <optional>

namespace qzsim {

struct DeviceOptions {
    QByteArray identification = "DA10 v1.23 S/N : 50731 \r\n";
    int bootMs = 800;             // from reset to the identification line
    int bootloaderWindowMs = 500; // from reset, STK500 traffic enters the bootloader
    int applicationBaud = 19200;
    int bootloaderBaud = 57600;

    // Fault modes.
    bool silent = false;        // the application never sends anything
    bool noApplication = false; // no application starts until the bootloader has written one
    QByteArray resetNoise;      // sent right in front of the identification line, even when silent
    bool garble = false;        // answers and echoes are corrupted on the way out
    int replyDelayMs = 0;       // answers leave this much later
    bool noBootloader = false;  // STK500 traffic is never answered
    Bootloader::Faults bootloaderFaults;
    bool clearMemoriesOnWrite = false; // a flash write empties the four message memories
    bool ignoreStores = false;         // "C", "F", "G", "H" are taken and change nothing
    quint32 seed = 1;                  // for garbling
    int keyingSpeedup = 1;             // keying runs this many times faster (1: real time)
    BeaconOptions beacon;              // the memories repeated on their intervals
};

// The unit as seen from its serial line: reset when the port is opened, a short bootloader
// window, then the application. Times are microseconds on the simulator's clock. The caller
// feeds what arrives (already as the unit's UART would see it) and transmits the outputs.
class Device {
public:
    enum class Mode { Off, Booting, Bootloader, Running };

    Device(const DeviceOptions &options, QByteArray &flash, DeviceMemory &memory);

    // The port was opened: the unit resets.
    void reset(qint64 nowUs);
    // The port was closed: the unit is held in reset, its pending output lost.
    void powerOff();

    QList<Output> receive(const QByteArray &bytes, qint64 nowUs);
    // Moves the boot on; call when nextDeadline() has come.
    QList<Output> advance(qint64 nowUs);
    std::optional<qint64> nextDeadline() const;

    Mode mode() const { return m_mode; }
    // The rate the unit's UART runs at now (0 while it is booting past the bootloader window).
    int uartBaud(qint64 nowUs) const;

private:
    bool inBootloaderWindow(qint64 nowUs) const;
    bool applicationPresent() const { return !m_options.noApplication || m_applicationWritten; }
    QList<Output> fromApplication(QList<Output> outputs);
    QByteArray garbled(const QByteArray &bytes);

    DeviceOptions m_options;
    DeviceMemory &m_memory;
    Application m_application;
    Bootloader m_bootloader;
    QRandomGenerator m_random;
    Mode m_mode = Mode::Off;
    qint64 m_resetAtUs = 0;
    bool m_applicationWritten = false; // noApplication: a firmware came through the bootloader
};

} // namespace qzsim
