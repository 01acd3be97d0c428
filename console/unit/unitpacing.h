// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "state/sharedstate.h"

#include <QObject>
#include <QString>

namespace vesk {

class Session;

// Where a unit is reached: a COM number (device "" ) or a device path (comPort 0).
struct UnitPlace {
    int comPort = 0;
    QString device;
    // "COM3", or the device path.
    QString name() const;
};

// How a connection waits on its unit. The connection decides when the port is opened, waited
// on, read from and given away (UnitConnection); its pacing decides how each wait ends and
// where what the unit says is kept. Two pacings exist: the main window's timed waits
// (TimedPacing), whose pauses are fixed and whose receive handler fills the process-wide shared
// values, and the reply-driven waits of vesk-cli and vesk-web (ReplyPacing), which end as soon
// as the reply came and keep the unit's values per conversation.
class UnitPacing : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A fresh conversation with the unit at place, whose port has just opened: whatever the
    // unit said before its reset is forgotten.
    virtual void begin(const UnitPlace &place) = 0;
    // Waits on the port just opened until the unit identifies itself. True once it has.
    virtual bool waitForIdentification() = 0;
    // The unit identified itself in the present conversation and the port is still there.
    virtual bool identified() const = 0;
    // Asks for the parameters ("L", "M", "N", "O") and waits for them. False when a request
    // could not be written (or, reply-driven, was not answered).
    virtual bool readParameters() = 0;
    // The port was opened again after a firmware run: true once the unit may be spoken to.
    virtual bool reopened() = 0;
    // Before the port is closed on purpose: the pause after the last command runs out.
    virtual void finish() = 0;

    // What the unit reported.
    virtual const SharedState &unit() const = 0;
    virtual double toneFrequency() const = 0;
    // The request/reply conversation that actions use; nullptr when the pacing has none.
    virtual Session *session() { return nullptr; }

signals:
    // One character the unit keyed.
    void keyed(QChar character);
    // One line the unit sent, without its line end (reply-driven pacing only).
    void lineReceived(const QString &line);
};

} // namespace vesk
