// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

namespace vesk {

// What the senders need from the main window: write one command line to the device and pause
// with the main window's timed wait. The main window implements it; tests use a recording fake.
class CommandLink {
public:
    // One sending operation (a slot selection, a Save, a Send, the start-up requests) from its
    // first line to its end. Whatever shows first that the device cannot be reached (a failed
    // write, a write while the port is closed, the loss of the device during a pause), the
    // user is told once within the operation; the operation ends at its first failed write.
    class Operation {
    public:
        explicit Operation(CommandLink &link) : m_link(link) { m_link.beginOperation(); }
        ~Operation() { m_link.endOperation(); }
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        CommandLink &m_link;
    };

    virtual ~CommandLink() = default;

    // Writes the whole line in one write. False when it could not be written (no port open, the
    // device vanished); the user has then been told plainly, once per failed operation, and the
    // caller ends its operation.
    virtual bool write(const QByteArray &line) = 0;

    // The main window's timed wait: events keep being handled; a nested wait ends this one.
    virtual void Delay(int ms) = 0;

protected:
    // Operations nest: one started during another's pause runs to its end before the outer one
    // goes on.
    virtual void beginOperation() {}
    virtual void endOperation() {}
};

} // namespace vesk
