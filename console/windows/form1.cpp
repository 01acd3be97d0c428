// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/form1.h"

#include "protocol/commands.h"
#include "protocol/replies.h"
#include "state/numeric.h"
#include "state/settings.h"
#include "unit/timedpacing.h"
#include "windows/form2.h"
#include "windows/form3.h"
#include "windows/slotoperations.h"

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <utility>

namespace vesk {

Form1::Form1(SharedState &shared, Services &services, std::unique_ptr<SerialPort> port,
             QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_shared(shared), m_services(services)
{
    port->setParent(nullptr);
    m_wait = new WaitTimer(this);
    auto pacing = std::make_unique<TimedPacing>(
        *port, m_shared, m_main, *m_wait,
        [this](const QByteArray &line) { return writeForConnection(line); });
    m_pacing = pacing.get();
    m_unit = std::make_unique<UnitConnection>(
        std::move(port), UnitPlace{m_shared.comPort, QString()}, std::move(pacing));
    m_unit->setOpener([this](SerialPort &p) { return p.open(m_shared.comPort); });
    buildControls();

    m_slots = new SlotOperations(
        m_shared, m_main, *this,
        SlotControls{Text1, Text2, Text3, Text4, [this](int i, bool on) { setLamp(i, on); }}, this);
    for (int i = 0; i < int(Command1.size()); ++i)
        connect(Command1[i], &QPushButton::clicked, m_slots, [this, i] { m_slots->selectSlot(i); });
    connect(Command4, &QPushButton::clicked, m_slots, &SlotOperations::save);
    connect(Command5, &QPushButton::clicked, m_slots, &SlotOperations::send);
    Text1->installEventFilter(m_slots);
    Text3->installEventFilter(m_slots);
    Text5->installEventFilter(this);

    connect(Command2, &QPushButton::clicked, this, &Form1::exitClicked);
    connect(Command3, &QPushButton::clicked, this, &Form1::configClicked);

    connect(m_pacing, &TimedPacing::textsRead, this, &Form1::applyTexts);
    connect(m_pacing, &TimedPacing::received, this, &Form1::received);
    connect(m_pacing, &TimedPacing::begun, this, [this] { m_lossAnswered = false; });
    connect(m_unit.get(), &UnitConnection::portLost, this, &Form1::portLost);
    connect(m_unit.get(), &UnitConnection::trialEnded, this, &Form1::trialEnded);
    connect(m_unit.get(), &UnitConnection::parametersRead, this, &Form1::showParameters);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &Form1::timer1Tick);
    Timer1->start();
}

Form1::~Form1()
{
    m_unit->port().close();
}

SerialPort &Form1::port()
{
    return m_unit->port();
}

PortWatch &Form1::portWatch()
{
    return m_unit->watch();
}

void Form1::setSilentPortWait(int limit, int stepMs)
{
    m_pacing->setSilentPortWait(limit, stepMs);
}

void Form1::setFirmwareWindowOpener(std::function<void()> open)
{
    m_openFirmwareWindow = std::move(open);
    if (m_form2)
        m_form2->setFirmwareWindowOpener(m_openFirmwareWindow);
}

// ---- start-up -------------------------------------------------------------------------------

bool Form1::startUp()
{
    m_shared.appVersion = appVersionText();
    Text5->setText(QStringLiteral("..."));
    for (int i = 0; i < int(Shape2.size()); ++i)
        setLamp(i, false);
    const Settings settings =
        readSettingsFile(QDir(m_services.folders().settings).filePath(SettingsFileName));
    m_shared.comPort = settings.comPort;
    m_shared.uploadBaud = settings.uploadBaud;
    Label1->setText(QString());
    Text1->setText(QString());
    Text2->setText(QString());
    m_main.deviceFound = 0;

    if (!scanPorts())
        return false;

    const Operation requests(*this);
    Delay(1000);
    if (ReadParams()) {
        Delay(300);
        Delay(300);
        if (write(command::request('T')))
            Delay(500);
    }
    if (!Timer1->isActive())
        Timer1->start();
    return true;
}

// Passes of the scan from the configured port; past the last port, the connection-error window
// offers another pass from COM2. False when the user chose to end the program.
bool Form1::scanPorts()
{
    for (int first = m_shared.comPort;; first = m_shared.comPort = 2) {
        const ScanOutcome pass = m_unit->scan(first);
        if (pass.found())
            return m_unit->attach(UnitPlace{pass.comPort, QString()});
        if (!connectionError(pass.refused))
            return false;
    }
}

bool Form1::connectionError(const QStringList &skipped)
{
    if (!m_form3)
        m_form3 = new Form3(m_shared, this);
    m_form3->setSkippedPorts(skipped);
    m_form3->exec();
    if (m_shared.retryChosen == 0) {
        m_services.exitProgram(0);
        return false;
    }
    return true;
}

void Form1::applyTexts(const WindowTexts &texts)
{
    if (texts.deviceLine)
        Label2->setText(*texts.deviceLine);
    if (texts.speedBox)
        Text4->setText(*texts.speedBox);
    if (texts.echoBox)
        Text5->setText(*texts.echoBox);
    if (texts.echoCaret)
        Text5->setCursorPosition(*texts.echoCaret);
}

bool Form1::ReadParams()
{
    if (!m_pacing->readParameters())
        return false;
    showParameters();
    return true;
}

void Form1::showParameters()
{
    Text3->setText(numberText(m_main.toneFrequency));
    Text4->setText(numberText(qint64(m_shared.speed)));
}

// ---- the link for the other windows ---------------------------------------------------------

bool Form1::write(const QByteArray &line)
{
    if (!m_operations.isEmpty() && m_operations.last())
        return false; // told already; the unit may be back, but this operation has ended
    if (!unitReady()) {
        tellFailure(QStringLiteral("The QZ unit is not connected: nothing was sent. The console "
                                   "connects to it again as soon as it is back on COM%1.")
                        .arg(m_shared.comPort));
        return false;
    }
    if (writeToPort(line))
        return true;
    tellFailure(QStringLiteral("Sending to the QZ unit on COM%1 failed.").arg(m_shared.comPort));
    return false;
}

// The requests of the connection's own trial are not the user's: their failures are not told,
// as the user knows the unit is gone and the watch simply looks again.
bool Form1::writeForConnection(const QByteArray &line)
{
    if (!m_unit->trying())
        return write(line);
    return port().isOpen() && writeToPort(line);
}

bool Form1::writeToPort(const QByteArray &line)
{
    if (port().write(line))
        return true;
    // A port that closed itself on the failed write sends the notice of the loss after this
    // call has returned; the message of the write answers for it.
    if (!port().isOpen())
        m_lossAnswered = true;
    return false;
}

void Form1::Delay(int ms)
{
    m_wait->Delay(ms);
}

void Form1::beginOperation()
{
    m_operations.append(false);
}

void Form1::endOperation()
{
    m_operations.removeLast();
}

// The loss of the unit is told once, by the device line, which blocks nothing; an operation
// that it ends also gets its one message. The watch is already looking for the port then, so
// the unit is reconnected behind that message too.
void Form1::portLost(const QString &reason, bool news)
{
    const bool answered = std::exchange(m_lossAnswered, false);
    if (!news)
        return;
    Label2->setText(waitingDeviceLineText(m_shared.comPort));
    if (!answered && !m_operations.isEmpty())
        tellFailure(QStringLiteral("The QZ unit on COM%1 was disconnected (%2). The console "
                                   "connects to it again as soon as it is back.")
                        .arg(m_shared.comPort)
                        .arg(reason));
}

void Form1::trialEnded(bool ready)
{
    Label2->setText(
        ready ? reconnectedDeviceLineText(m_shared, portWatch().lostSerial(), m_unit->movedFrom())
              : waitingDeviceLineText(m_shared.comPort));
}

// The unit takes commands: its port is open and it is not being reconnected.
bool Form1::unitReady()
{
    return port().isOpen() && portWatch().state() != PortWatch::State::Trying;
}

// One message per failed operation. Every operation of the user under way fails with the same
// device, so all of them count as told. Marked before the message is shown, as the message box
// handles events (a queued loss notice among them).
void Form1::tellFailure(const QString &text)
{
    if (!m_operations.isEmpty() && m_operations.last())
        return;
    for (bool &failed : m_operations)
        failed = true;
    m_services.showMessage(this, QString(), text);
}

void Form1::stopTimer1()
{
    Timer1->stop();
}

void Form1::startTimer1()
{
    Timer1->start();
}

// A unit that was not identified when the port was handed over (one that answers only its
// bootloader) is identified once the port is back, before it counts as connected again.
void Form1::closePort()
{
    m_pacing->awaitIdentificationOnReopen(!unitIdentified());
    m_unit->closePort();
}

// A port that cannot be opened again is waited for like a lost unit.
bool Form1::reopenPort(QString *why)
{
    if (m_unit->reopenPort(nullptr)) {
        m_lossAnswered = false;
        return true;
    }
    if (portWatch().isLost())
        Label2->setText(waitingDeviceLineText(m_shared.comPort));
    if (why)
        *why = QStringLiteral("COM%1 (%2) cannot be opened: %3")
                   .arg(m_shared.comPort)
                   .arg(port().deviceName(m_shared.comPort), port().openErrorText());
    return false;
}

QString Form1::programmerPort() const
{
    return m_unit->programmerPort();
}

bool Form1::unitIdentified() const
{
    return m_unit->state() == UnitConnection::State::Connected;
}

// ---- window handlers ------------------------------------------------------------------------

void Form1::timer1Tick()
{
    if (m_shared.echoFocused == 0)
        ++m_main.idleTicks;
    if (m_main.idleTicks > 100) {
        m_main.idleTicks = 0;
        Text5->setText(QString());
        m_shared.echoText.clear();
    }
}

void Form1::exitClicked()
{
    m_services.exitProgram(0);
}

void Form1::configClicked()
{
    if (!m_form2) {
        m_form2 = new Form2(m_shared, *this, this);
        m_form2->setFirmwareWindowOpener(m_openFirmwareWindow);
    }
    m_form2->exec();
    activate(); // back from the configuration window
}

// Activate: the focus goes to the message box. It belongs to the window's showing and to the
// return from the configuration window, not to every activation by the window system:
// coming back from another program or from a message box leaves the focus where it was.
void Form1::activate()
{
    Text1->setFocus();
}

void Form1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        activate();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Text5) {
        if (event->type() == QEvent::FocusIn)
            m_shared.echoFocused = 1;
        else if (event->type() == QEvent::FocusOut)
            m_shared.echoFocused = 0;
    }
    return QWidget::eventFilter(watched, event);
}

// While the unit is waited for, a trial may be running with its waits: the program ends at
// once instead of after them.
void Form1::closeEvent(QCloseEvent *event)
{
    port().close();
    event->accept();
    if (portWatch().isLost())
        m_services.exitProgram(0);
}

} // namespace vesk
