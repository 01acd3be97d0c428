#pragma once

#include <QByteArray>

namespace vesk {

// What the senders need from the main window: write one command line to the device and pause
// with the main window's timed wait. The main window implements it; tests use a recording fake.
class CommandLink {
public:
    virtual ~CommandLink() = default;

    // Writes the whole line in one write. False when it could not be written (no port open, the
    // device vanished); the user has then been told plainly, once per failure, and the caller
    // ends its operation.
    virtual bool write(const QByteArray &line) = 0;

    // The main window's timed wait: events keep being handled; a nested wait ends this one.
    virtual void Delay(int ms) = 0;
};

} // namespace vesk
