// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/form1.h"

#include "protocol/commands.h"
#include "protocol/replies.h"
#include "state/numeric.h"
#include "state/settings.h"
#include "windows/form2.h"
#include "windows/form3.h"
#include "windows/shape.h"
#include "windows/slotoperations.h"
#include "windows/twips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace vesk {

const QColor Form1::LampOff = QColor(0, 0, 0);
const QColor Form1::LampOn = QColor(255, 0, 0);

namespace {

constexpr int HighestComPort = 64;

// A family missing on this system falls back as the program's font map says.
QFont namedFont(const QString &family, qreal points, bool bold = false)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QFont arial(qreal points)
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setPointSizeF(points);
    return f;
}

void setColors(QWidget *widget, const QColor &background, const QColor &text)
{
    QPalette palette = widget->palette();
    if (background.isValid()) {
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::Base, background);
    }
    if (text.isValid()) {
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
    }
    widget->setPalette(palette);
}

// The window's own icon: the device's display and a lit lamp.
QIcon consoleIcon()
{
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(0, 192, 192));
    painter.drawRoundedRect(QRectF(2.5, 2.5, 59, 59), 10, 10);
    painter.setBrush(Qt::black);
    painter.drawRect(QRectF(9.5, 10.5, 45, 18));
    painter.setPen(QColor(0, 255, 0));
    painter.setFont(namedFont(QStringLiteral("DejaVu Sans"), 9, true));
    painter.drawText(QRectF(9.5, 10.5, 45, 18), Qt::AlignCenter, QStringLiteral("QZ"));
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 0, 0));
    painter.drawRoundedRect(QRectF(21.5, 36.5, 21, 21), 4, 4);
    return QIcon(picture);
}

} // namespace

Form1::Form1(SharedState &shared, Services &services, std::unique_ptr<SerialPort> port,
             QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_shared(shared), m_services(services), m_port(std::move(port))
{
    m_port->setParent(nullptr);
    m_wait = new WaitTimer(this);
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

    connect(m_port.get(), &SerialPort::portEvent, this, &Form1::HandlePortEvent);
    connect(m_port.get(), &SerialPort::lost, this, &Form1::portLost);
    m_watch = new PortWatch(this);
    connect(m_watch, &PortWatch::look, this, &Form1::tryReconnecting);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &Form1::timer1Tick);
    Timer1->start();
}

Form1::~Form1()
{
    m_port->close();
}

void Form1::buildControls()
{
    setWindowTitle(QStringLiteral("VESK - PC Console"));
    setWindowIcon(consoleIcon());
    setFixedSize(twips(9270), twips(4485));
    setColors(this, QColor(0, 128, 128), {});
    setAutoFillBackground(true);

    const QColor panel(0, 192, 192);
    const QColor field(255, 255, 192);
    auto shape = [this](Shape::Kind kind, const QColor &fill, bool outline, QRect place) {
        auto *s = new Shape(kind, fill, outline, this);
        s->setGeometry(place);
        return s;
    };
    auto label = [this](const QString &text, QRect place, const QFont &f, const QColor &color) {
        auto *l = new QLabel(text, this);
        l->setGeometry(place);
        l->setFont(f);
        setColors(l, {}, color);
        return l;
    };
    auto textBox = [this](QRect place, const QFont &f, const QColor &background,
                          const QColor &text) {
        auto *t = new QLineEdit(this);
        t->setGeometry(place);
        t->setFont(f);
        t->setFrame(true);
        setColors(t, background, text);
        return t;
    };
    auto button = [this](const QString &text, QRect place, const QFont &f) {
        auto *b = new QPushButton(text, this);
        b->setGeometry(place);
        b->setFont(f);
        b->setAutoDefault(false);
        return b;
    };

    // Flat elements first, back to front: panels, strip, display, lamps, labels, dot.
    Shape1 = shape(Shape::Kind::RoundedRectangle, panel, true, twipsRect(240, 240, 8772, 972));
    Shape4 = shape(Shape::Kind::RoundedRectangle, panel, true, twipsRect(240, 1320, 8772, 1212));
    Shape3 = shape(Shape::Kind::RoundedRectangle, panel, true, twipsRect(240, 3000, 8772, 1212));
    Shape6 =
        shape(Shape::Kind::Rectangle, QColor(0, 128, 128), false, twipsRect(720, 3360, 8052, 372));

    Label1 = new QLabel(this);
    Label1->setGeometry(twipsRect(360, 360, 8532, 732));
    setColors(Label1, QColor(0, 0, 0), {});
    Label1->setAutoFillBackground(true);

    const std::array<QRect, 8> lampPlaces{
        twipsRect(360, 3120, 972, 972),  twipsRect(1440, 3120, 972, 972),
        twipsRect(2520, 3120, 972, 972), twipsRect(3600, 3120, 972, 972),
        twipsRect(7920, 3240, 972, 612), twipsRect(6840, 3240, 972, 612),
        twipsRect(4680, 3120, 972, 972), twipsRect(7920, 1440, 972, 972)};
    for (int i = 0; i < int(Shape2.size()); ++i)
        Shape2[i] = shape(Shape::Kind::RoundedRectangle, LampOff, true, lampPlaces[i]);

    const QColor caption(255, 255, 192);
    Label5 =
        label(QStringLiteral("Speed :"), twipsRect(480, 2040, 2532, 252), arial(10.5), caption);
    Label4 = label(QStringLiteral("Tone freq. (Hz) :"), twipsRect(2520, 2040, 2532, 252),
                   arial(10.5), caption);
    Label3 = label(QStringLiteral("Repeat after (sec.) :"), twipsRect(4440, 2040, 2532, 252),
                   arial(10.5), caption);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label2 = label(initialDeviceLineText(), twipsRect(480, 2640, 8292, 252), arial(7.5),
                   QColor(0, 192, 192));
    Label6 = label(QStringLiteral("Z I D O D E  Labs."), twipsRect(5640, 2568, 2172, 372),
                   namedFont(QStringLiteral("Segoe UI"), 12), QColor(0, 64, 64));
    Label6->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Shape5 = shape(Shape::Kind::Circle, QColor(255, 0, 0), true, twipsRect(8280, 2640, 252, 252));

    // Text boxes and buttons over all flat elements.
    const QFont semilight12 = namedFont(QStringLiteral("Segoe UI Semilight"), 12);
    Text5 = textBox(twipsRect(600, 480, 8052, 420),
                    namedFont(QStringLiteral("Segoe UI Semilight"), 13.5), QColor(0, 0, 0),
                    QColor(0, 255, 0));
    Text5->setFrame(false);
    Text5->setFocusPolicy(Qt::ClickFocus);
    Text1 = textBox(twipsRect(480, 1440, 7332, 420), semilight12, field, {});
    Text4 = textBox(twipsRect(1320, 1920, 852, 420), arial(12), field, {});
    Text3 = textBox(twipsRect(4080, 1920, 852, 420), arial(12), field, {});
    Text2 = textBox(twipsRect(7080, 1920, 732, 420), arial(12), field, {});

    const QFont emoji = namedFont(QStringLiteral("Segoe UI Emoji"), 10.5);
    Command5 = button(QStringLiteral("Send"), twipsRect(8040, 1560, 732, 732), emoji);
    for (int i = 0; i < int(Command1.size()); ++i)
        Command1[i] = button(QString::number(i + 1), twipsRect(480 + 1080 * i, 3240, 732, 732),
                             namedFont(QStringLiteral("Segoe UI"), 18, true));
    Command4 = button(QStringLiteral("Save"), twipsRect(4800, 3240, 732, 732), emoji);
    Command3 = button(QStringLiteral("Config"), twipsRect(6960, 3360, 732, 372), emoji);
    Command2 = button(QStringLiteral("Exit"), twipsRect(8040, 3360, 732, 372), emoji);

    const QList<QWidget *> tabOrder{Text1,       Command1[0], Command1[1], Command1[2],
                                    Command1[3], Command2,    Command3,    Text2,
                                    Command4,    Text3,       Text4,       Command5};
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void Form1::setLamp(int index, bool on)
{
    if (index >= 0 && index < int(Shape2.size()))
        Shape2[index]->setFillColor(on ? LampOn : LampOff);
}

void Form1::setSilentPortWait(int limit, int stepMs)
{
    m_silentLimit = limit;
    m_silentStepMs = stepMs;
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

bool Form1::scanPorts()
{
    m_scanning = true;
    m_skippedPorts.clear();
    bool found = false;
    for (;;) {
        if (m_port->open(m_shared.comPort)) {
            m_lossAnswered = false;
            if (waitForIdentification()) {
                found = true;
                break;
            }
            m_port->close(); // silent port: given up
        } else {
            rememberSkipped();
        }
        if (!advancePort())
            break;
    }
    m_scanning = false;
    return found;
}

// Waits on the open port until the device identifies itself. A wait counter advances every
// step; a port where no device answered by the time it passes its limit is given up (false).
bool Form1::waitForIdentification()
{
    int counter = 0;
    QTimer step;
    step.setTimerType(Qt::PreciseTimer);
    connect(&step, &QTimer::timeout, this, [&counter] { ++counter; });
    step.start(m_silentStepMs);
    while (m_main.deviceFound == 0 && counter <= m_silentLimit && m_port->isOpen())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return m_main.deviceFound != 0;
}

void Form1::rememberSkipped()
{
    const int error = m_port->openError();
    if (error != porterror::PortBusy && error != porterror::PermissionDenied)
        return;
    m_skippedPorts.append(QStringLiteral("COM%1 (%2): %3")
                              .arg(m_shared.comPort)
                              .arg(m_port->deviceName(m_shared.comPort), m_port->openErrorText()));
}

// Next port of the scan; past the last one, the connection-error window. False when the user
// chose to end the program.
bool Form1::advancePort()
{
    const std::optional<qint16> next = toInteger(double(m_shared.comPort) + 1);
    if (next && *next <= HighestComPort) {
        m_shared.comPort = *next;
        return true;
    }
    if (next)
        m_shared.comPort = *next;
    return connectionError();
}

bool Form1::connectionError()
{
    if (!m_form3)
        m_form3 = new Form3(m_shared, this);
    m_form3->setSkippedPorts(m_skippedPorts);
    m_form3->exec();
    if (m_shared.retryChosen == 0) {
        m_services.exitProgram(0);
        return false;
    }
    m_shared.comPort = 2;
    m_skippedPorts.clear();
    return true;
}

// ---- receive handler ------------------------------------------------------------------------

void Form1::HandlePortEvent()
{
    if (m_port->commEvent() != portevent::Arrival)
        return;
    m_port->setInputLength(ReadLength);
    Delay(50);
    const QString received = QString::fromLatin1(m_port->readInput());
    applyTexts(interpretRead(received, m_shared, m_main));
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
    Delay(1000);
    for (char letter : {'L', 'M', 'N', 'O'}) {
        if (!write(command::request(letter)))
            return false;
        Delay(100);
    }
    Text3->setText(numberText(m_main.toneFrequency));
    Text4->setText(numberText(qint64(m_shared.speed)));
    return true;
}

// ---- the link for the other windows ---------------------------------------------------------

bool Form1::write(const QByteArray &line)
{
    if (!m_operations.isEmpty() && m_operations.last().failed)
        return false; // told already; the unit may be back, but this operation has ended
    if (!unitReady()) {
        tellFailure(QStringLiteral("The QZ unit is not connected: nothing was sent. The console "
                                   "connects to it again as soon as it is back on COM%1.")
                        .arg(m_shared.comPort));
        return false;
    }
    if (m_port->write(line))
        return true;
    // A port that closed itself on the failed write sends the notice of the loss after this
    // call has returned; the message of the write answers for it.
    if (!m_port->isOpen())
        m_lossAnswered = true;
    tellFailure(QStringLiteral("Sending to the QZ unit on COM%1 failed.").arg(m_shared.comPort));
    return false;
}

void Form1::Delay(int ms)
{
    m_wait->Delay(ms);
}

void Form1::beginOperation()
{
    m_operations.append(OperationMark{});
}

void Form1::endOperation()
{
    m_operations.removeLast();
}

// The loss of the unit is told once, by the device line, which blocks nothing; an operation
// that it ends also gets its one message. The watch is already looking for the port then, so
// the unit is reconnected behind that message too.
void Form1::portLost(const QString &reason)
{
    const bool answered = std::exchange(m_lossAnswered, false);
    if (m_scanning || !m_watch->lost(m_shared.serialText))
        return;
    Label2->setText(waitingDeviceLineText(m_shared.comPort));
    if (!answered && operationUnderWay())
        tellFailure(QStringLiteral("The QZ unit on COM%1 was disconnected (%2). The console "
                                   "connects to it again as soon as it is back.")
                        .arg(m_shared.comPort)
                        .arg(reason));
}

// A look of the watch: the port is tried once. When the trial fails, the port is closed again
// and the watch looks again later; a trial overtaken by the firmware writing, which took the
// port meanwhile, leaves the port alone.
void Form1::tryReconnecting()
{
    const bool ready = reconnect();
    if (m_watch->state() != PortWatch::State::Trying)
        return;
    if (ready) {
        Label2->setText(reconnectedDeviceLineText(m_shared, m_watch->lostSerial()));
    } else {
        m_port->close();
        Label2->setText(waitingDeviceLineText(m_shared.comPort));
    }
    m_watch->tried(ready);
}

// Opens the port, waits for the identification as the scan does, then reads the parameters.
// Its requests form an operation of their own whose failures are not told: the user knows the
// unit is gone, and the watch simply looks again.
bool Form1::reconnect()
{
    if (!m_port->open(m_shared.comPort))
        return false;
    m_lossAnswered = false;
    m_main.deviceFound = 0;
    if (!waitForIdentification() || m_watch->state() != PortWatch::State::Trying)
        return false;
    m_operations.append(OperationMark{false, true});
    const bool read = ReadParams();
    m_operations.removeLast();
    return read && m_port->isOpen();
}

// The unit takes commands: its port is open and, while it is being reconnected, only the
// reconnection itself writes.
bool Form1::unitReady() const
{
    if (!m_port->isOpen())
        return false;
    return m_watch->state() != PortWatch::State::Trying ||
           (!m_operations.isEmpty() && m_operations.last().quiet);
}

bool Form1::operationUnderWay() const
{
    return std::any_of(m_operations.cbegin(), m_operations.cend(),
                       [](const OperationMark &operation) { return !operation.quiet; });
}

// One message per failed operation. The innermost operation is the one writing; every
// operation of the user under way fails with the same device, so all of them count as told.
// Marked before the message is shown, as the message box handles events (a queued loss notice
// among them). A failure of the reconnection is not told.
void Form1::tellFailure(const QString &text)
{
    if (!m_operations.isEmpty()) {
        OperationMark &innermost = m_operations.last();
        if (innermost.failed || innermost.quiet) {
            innermost.failed = true;
            return;
        }
    }
    for (OperationMark &operation : m_operations)
        if (!operation.quiet)
            operation.failed = true;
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

void Form1::closePort()
{
    m_watch->suspend();
    m_port->close();
}

// A port that cannot be opened again is waited for like a lost unit.
bool Form1::reopenPort(QString *why)
{
    if (m_port->reopen()) {
        m_lossAnswered = false;
        m_watch->resume(true);
        return true;
    }
    m_watch->resume(false);
    if (m_watch->isLost())
        Label2->setText(waitingDeviceLineText(m_shared.comPort));
    if (why)
        *why = QStringLiteral("COM%1 (%2) cannot be opened: %3")
                   .arg(m_shared.comPort)
                   .arg(m_port->deviceName(m_shared.comPort), m_port->openErrorText());
    return false;
}

QString Form1::programmerPort() const
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(m_shared.comPort);
#else
    return m_port->deviceName(m_shared.comPort);
#endif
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
    m_port->close();
    event->accept();
    if (m_watch->isLost())
        m_services.exitProgram(0);
}

} // namespace vesk
