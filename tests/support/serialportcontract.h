// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/serialport.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <memory>

// What every serial port of the console does, whichever it is: the test double, QSerialPort on
// Linux, the Win32 API on Windows. A test of one port derives from this class, plays the units
// behind it by the functions below, and adds the cases that only its port has. Each unit
// answers a line "J1" with a record that starts "#J".
class SerialPortContract : public QObject {
    Q_OBJECT
public:
    // The unit's line that the cases ask with.
    static constexpr const char *Request = "J1\r\n";

protected:
    // A new port under test, with units freshly set up behind it.
    virtual std::unique_ptr<vesk::SerialPort> makePort() = 0;
    // The ways an open fails that the port can be shown, and the error number of each.
    virtual QList<QPair<QByteArray, int>> failures() const = 0;
    // Sets up the failure named name; the COM number whose open now fails so.
    virtual int setUpFailure(const QByteArray &name) = 0;
    // A unit that stays, and the device name its port reports.
    virtual int unitPort() const = 0;
    virtual QString unitDevice() const = 0;
    // What the unit sends once it is opened (its identification), after greet() when it needs
    // to be told.
    virtual QByteArray greeting() const = 0;
    virtual void greet() {}
    // A unit that goes away once opened: unplug() makes it go, or it goes on its own.
    virtual int vanishingPort() const = 0;
    virtual void unplug() {}
    // A unit that goes away while the port looks at nothing, so that the next write finds it
    // gone: unplugUnseen() makes it go, or waits until it has.
    virtual int vanishingOnWritePort() const = 0;
    virtual void unplugUnseen() {}
    // Whether another program may open COM comPort now.
    virtual bool othersMayOpen(int comPort) = 0;

private slots:
    void openErrors_data();
    void openErrors();
    void writesWholeLineAndReadsWhatArrived();
    void readTakesAtMostInputLengthAndRaisesAgainForTheRest();
    void arrivalDuringAWaitingHandlerRaisesANestedEvent();
    void vanishedDeviceClosesOnceWithoutFlood();
    void writeToVanishedDeviceFailsAndReportsTheLossQueued();
    void closeAndReopenSamePort();
};

// Reads from port as characters arrive until want of them have come, or a generous time has
// passed.
QByteArray readUntil(vesk::SerialPort &port, qsizetype want);
