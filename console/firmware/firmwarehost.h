#pragma once

#include <QString>

namespace vesk {

// What the firmware writing procedure needs from the main window: its tick timer and its port.
// The main window implements it; tests may use a fake.
class FirmwareHost {
public:
    virtual ~FirmwareHost() = default;

    virtual void stopTimer1() = 0;
    virtual void startTimer1() = 0;

    // Closes the device port (closing a closed port does nothing).
    virtual void closePort() = 0;

    // Opens the port again with the same port and line settings. False, with a plain reason,
    // when it cannot be opened.
    virtual bool reopenPort(QString *why) = 0;

    // The programmer's port argument for the port in use: "COMn" on Windows, the device that
    // COM n resolves to elsewhere.
    virtual QString programmerPort() const = 0;
};

} // namespace vesk
