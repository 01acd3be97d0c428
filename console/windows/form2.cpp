// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows/form2.h"

#include "protocol/commands.h"
#include "state/numeric.h"
#include "windows/twips.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

namespace vesk {

namespace {

void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(twipsRect(left, top, width, height));
}

QFont arialBold()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    return font;
}

constexpr const char *OutputModeNames[] = {
    "Internal beeper",  "Internal beeper + relay output",
    "Relay output",     "Relay output + amplifier output",
    "Amplifier output",
};

} // namespace

Form2::Form2(SharedState &shared, CommandLink &link, QWidget *parent)
    : QDialog(parent), m_shared(shared), m_link(link)
{
    setWindowTitle(QStringLiteral("VESK - Configuration"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(twips(7395), twips(4110));
    setModal(true);

    Check1 = new QCheckBox(QStringLiteral("Speed controller reverse direction"), this);
    place(Check1, 120, 120, 6492, 252);

    Label2 = new QLabel(QStringLiteral("Output mode :"), this);
    Label2->setFont(arialBold());
    place(Label2, 360, 720, 6492, 372);

    m_options = new QButtonGroup(this);
    for (int i = 0; i < int(Option1.size()); ++i) {
        Option1[i] = new QRadioButton(QString::fromLatin1(OutputModeNames[i]), this);
        place(Option1[i], 120, 1080 + 360 * i, 3012, 252);
        m_options->addButton(Option1[i], i);
        connect(Option1[i], &QRadioButton::clicked, this,
                [this, i] { m_shared.outputMode = qint16(i + 1); });
    }

    Label1 = new QLabel(this);
    Label1->setFont(arialBold());
    Label1->setAutoFillBackground(true);
    QPalette linePalette = Label1->palette();
    linePalette.setColor(QPalette::Window, QColor(224, 224, 224));
    linePalette.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label1->setPalette(linePalette);
    place(Label1, 120, 3120, 7095, 255);

    Command3 = new QPushButton(QStringLiteral("FW   Upgrade"), this);
    place(Command3, 120, 3600, 1332, 372);
    Command2 = new QPushButton(QStringLiteral("Save"), this);
    place(Command2, 4440, 3600, 1332, 372);
    Command1 = new QPushButton(QStringLiteral("Exit"), this);
    place(Command1, 5880, 3600, 1332, 372);

    setTabOrder(Command1, Check1);
    setTabOrder(Check1, Option1[0]);
    for (int i = 1; i < int(Option1.size()); ++i)
        setTabOrder(Option1[i - 1], Option1[i]);
    setTabOrder(Option1.back(), Command2);
    setTabOrder(Command2, Command3);
    Command1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &Form2::exitWindow);
    connect(Command2, &QPushButton::clicked, this, &Form2::save);
    connect(Command3, &QPushButton::clicked, this, &Form2::upgradeFirmware);
}

void Form2::setFirmwareWindowOpener(std::function<void()> open)
{
    m_openFirmwareWindow = std::move(open);
}

void Form2::refresh()
{
    Label1->setText(QStringLiteral("     Device : ") + m_shared.deviceModel +
                    QStringLiteral(" (S/N ") + m_shared.serialText + QStringLiteral(")    FW : ") +
                    m_shared.firmwareVersion + QStringLiteral("    SW : ") + m_shared.appVersion +
                    QStringLiteral("    Port : COM") + numberText(qint64(m_shared.comPort)));

    // A mode the window has no option for (0 before the device reported one) selects none.
    m_options->setExclusive(false);
    for (QRadioButton *option : Option1)
        option->setChecked(false);
    m_options->setExclusive(true);
    if (QAbstractButton *current = m_options->button(m_shared.outputMode - 1))
        current->setChecked(true);

    Check1->setChecked(m_shared.speedReverse == 1);
}

// A showing by the program; the window system's own showings (a restore) are no activation.
void Form2::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        refresh();
}

// Enter clicks the button that has the focus, and nothing else: the window has no default
// button, so Enter on the check box or an option never stores anything in the device.
void Form2::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !qobject_cast<QPushButton *>(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form2::save()
{
    const CommandLink::Operation operation(m_link);
    // A line that cannot be written ends the save with the window left open: nothing has been
    // stored, and the user has been told by the main window.
    if (!m_link.write(command::speedReverse(Check1->isChecked() ? 1 : 0)))
        return;
    m_link.Delay(100);
    if (!m_link.write(command::outputMode(m_shared.outputMode)))
        return;
    m_link.Delay(100);
    if (!m_link.write(command::request('Q')))
        return;
    hide();
}

void Form2::exitWindow()
{
    hide();
}

void Form2::upgradeFirmware()
{
    if (!m_openFirmwareWindow)
        return;
    m_openFirmwareWindow();
    // The firmware window has closed: the return to this window is an activation.
    if (isVisible())
        refresh();
}

} // namespace vesk
