// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/firmwarehost.h"
#include "port/portwatch.h"
#include "port/serialport.h"
#include "protocol/replies.h"
#include "state/delay.h"
#include "state/services.h"
#include "state/sharedstate.h"
#include "unit/unitconnection.h"
#include "windows/commandlink.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vesk {

class Form2;
class Form3;
class Shape;
class SlotOperations;
class TimedPacing;

// The main console window. Its start-up sequence finds the device; afterwards it is the window
// the user works in. It holds the unit's connection with the window's timed waits (scan,
// receive handler, loss and reconnection, firmware hand-over live there), shows what the
// connection reports, tells the user of failed operations, and lends the port and the wait to
// the other windows.
class Form1 : public QWidget, public CommandLink, public FirmwareHost {
    Q_OBJECT
public:
    Form1(SharedState &shared, Services &services, std::unique_ptr<SerialPort> port,
          QWidget *parent = nullptr);
    ~Form1() override;

    // The load handler: resets the display, reads the settings, scans the COM ports until a
    // device identifies itself, reads its parameters. True when the window is to be shown;
    // false when the user chose Exit in the connection-error window (the program has then
    // been asked to end).
    bool startUp();

    // Tick of Timer1: idle counting and clearing of the echo box.
    void timer1Tick();
    void stopTimer1();
    void startTimer1();

    // Parameter read: L, M, N, O with their pauses, then tone frequency and speed shown. False
    // when a request could not be written (the user has been told).
    bool ReadParams();

    // CommandLink
    bool write(const QByteArray &line) override;
    void Delay(int ms) override;

    // FirmwareHost: the ticks are Timer1's.
    void pauseTicks() override { stopTimer1(); }
    void resumeTicks() override { startTimer1(); }
    void closePort() override;
    bool reopenPort(QString *why) override;
    QString programmerPort() const override;
    bool unitIdentified() const override;

    // Passed on to the configuration window, which opens the firmware window with it.
    void setFirmwareWindowOpener(std::function<void()> open);

    // How long a port that opened is waited on for the identification line: the wait counter
    // advances every stepMs and the port is given up once it passes limit. The scan and the
    // reconnection of a lost unit wait alike.
    void setSilentPortWait(int limit, int stepMs);

    // Watches for the port of a lost unit to come back and has it reconnected.
    PortWatch &portWatch();

    MainValues &mainValues() { return m_main; }
    SharedState &shared() { return m_shared; }
    SerialPort &port();
    WaitTimer &waitTimer() { return *m_wait; }
    Form3 *connectionErrorWindow() const { return m_form3; }
    Form2 *configurationWindow() const { return m_form2; }
    SlotOperations *slotOperations() const { return m_slots; }

    // Controls, named as the window's design names them.
    Shape *Shape1 = nullptr;    // display frame
    QLabel *Label1 = nullptr;   // black display
    QLineEdit *Text5 = nullptr; // echo box
    Shape *Shape4 = nullptr;
    QLineEdit *Text1 = nullptr; // message text
    QLabel *Label5 = nullptr;
    QLineEdit *Text4 = nullptr; // speed
    QLabel *Label4 = nullptr;
    QLineEdit *Text3 = nullptr; // tone frequency
    QLabel *Label3 = nullptr;
    QLineEdit *Text2 = nullptr; // repeat interval
    QLabel *Label2 = nullptr;   // device line
    QLabel *Label6 = nullptr;   // brand
    Shape *Shape5 = nullptr;
    Shape *Shape3 = nullptr;
    Shape *Shape6 = nullptr;
    std::array<Shape *, 8> Shape2{};         // lamps
    std::array<QPushButton *, 4> Command1{}; // memory slots 1..4
    QPushButton *Command2 = nullptr;         // Exit
    QPushButton *Command3 = nullptr;         // Config
    QPushButton *Command4 = nullptr;         // Save
    QPushButton *Command5 = nullptr;         // Send
    QTimer *Timer1 = nullptr;                // idle ticks of the echo box, 100 ms

    // Lamp colours.
    static const QColor LampOff;
    static const QColor LampOn;

signals:
    // What one read of the receive handler took, once it is interpreted into the shared values.
    void received(const QString &text);

protected:
    void beginOperation() override;
    void endOperation() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void setLamp(int index, bool on);
    bool scanPorts();
    bool connectionError(const QStringList &skipped);
    void applyTexts(const WindowTexts &texts);
    void showParameters();
    void exitClicked();
    void configClicked();
    void activate();
    bool writeForConnection(const QByteArray &line);
    bool writeToPort(const QByteArray &line);
    void portLost(const QString &reason, bool news);
    void trialEnded(bool ready);
    bool unitReady();
    void tellFailure(const QString &text);

    SharedState &m_shared;
    Services &m_services;
    MainValues m_main;
    WaitTimer *m_wait = nullptr;
    TimedPacing *m_pacing = nullptr; // owned by the connection
    std::unique_ptr<UnitConnection> m_unit;
    SlotOperations *m_slots = nullptr;
    Form2 *m_form2 = nullptr;
    Form3 *m_form3 = nullptr;
    std::function<void()> m_openFirmwareWindow;
    QList<bool> m_operations;    // the operations under way, innermost last: whether each failed
    bool m_lossAnswered = false; // a failed write told of the loss whose notice is still to come
};

} // namespace vesk
