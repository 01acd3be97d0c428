// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The console window on a fake port, in a temporary program folder, with what its tests drive
// and read: the answers to the connection-error window, the lines written and the pauses taken.
#include "fakeserialport.h"

#include "protocol/replies.h"
#include "state/sharedstate.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/form3.h"
#include "windows/shape.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace vesk::test {

using Behaviour = FakeSerialPort::Behaviour;

enum class Answer { Retry, Exit, CloseBox };

// One console with a fake port in a temporary program folder.
struct Console {
    QTemporaryDir dir;
    SharedState shared;
    FakeServices services;
    FakeSerialPort *port = nullptr;
    std::unique_ptr<Form1> form;
    QList<Answer> answers; // given, in order, each time the connection-error window shows
    int form3Shown = 0;
    QTimer answerer;

    explicit Console(int configuredPort = 0)
    {
        services.folder = dir.path();
        if (configuredPort) {
            QFile ini(dir.filePath("VESK.INI"));
            ini.open(QIODevice::WriteOnly);
            ini.write(QByteArray("COM PORT=") + QByteArray::number(configuredPort) +
                      "\r\n\r\n\r\n\r\n57600\r\n");
        }
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        form = std::make_unique<Form1>(shared, services, std::move(fake));
        form->setSilentPortWait(2, 20);
        answerer.setInterval(10);
        QObject::connect(&answerer, &QTimer::timeout, [this] { answer(); });
        answerer.start();
    }

    void answer()
    {
        Form3 *f3 = form->connectionErrorWindow();
        if (!f3 || !f3->isVisible())
            return;
        ++form3Shown;
        const Answer a = answers.isEmpty() ? Answer::Exit : answers.takeFirst();
        if (a == Answer::Retry)
            f3->Command1->click();
        else if (a == Answer::Exit)
            f3->Command2->click();
        else
            f3->close();
    }

    QList<QByteArray> writtenLines() const
    {
        QList<QByteArray> lines;
        for (const auto &w : port->written)
            lines.append(w.line);
        return lines;
    }
};

// The lines the console writes (without CR LF) and the pauses it takes ("300 ms"), in order.
struct Schedule {
    QStringList steps;

    explicit Schedule(Console &c)
    {
        QObject::connect(&c.form->waitTimer(), &WaitTimer::waitStarted, c.form.get(),
                         [this](int ms) { steps.append(QStringLiteral("%1 ms").arg(ms)); });
        c.port->onWrite = [this](const QByteArray &line) {
            steps.append(QString::fromLatin1(line.chopped(2)));
        };
    }
};

// The operations of the windows that write to the device.
enum class Operation {
    StartUp,
    SlotFetch,
    Reselection,
    SaveWithSlot,
    SaveWithoutSlot,
    Send,
    ConfigSave
};

// Runs one operation on a console whose port is open, as the user starts it. The configuration
// window is left as the operation leaves it, then closed.
inline void run(Console &c, Operation operation)
{
    Form1 &f = *c.form;
    switch (operation) {
    case Operation::StartUp:
        QVERIFY(f.startUp());
        break;
    case Operation::SlotFetch:
        f.Command1[1]->click();
        break;
    case Operation::Reselection:
        f.mainValues().currentSlot = 2;
        f.Command1[1]->click();
        break;
    case Operation::SaveWithSlot:
        f.mainValues().currentSlot = 3;
        f.Command4->click();
        break;
    case Operation::SaveWithoutSlot:
        f.Command4->click();
        break;
    case Operation::Send:
        f.Command5->click();
        break;
    case Operation::ConfigSave:
        QTimer::singleShot(0, &f, [&f] {
            Form2 *config = f.configurationWindow();
            config->Command2->click();
            config->hide();
        });
        f.Command3->click();
        break;
    }
}

// A console whose device is open on COM2 and answers nothing, with the boxes filled.
inline void openSilentDevice(Console &c)
{
    c.shared.comPort = 2;
    c.port->setPort(2, Behaviour::Silent);
    QVERIFY(c.port->open(2));
    c.form->Text1->setText(QStringLiteral("HI"));
    c.form->Text2->setText(QStringLiteral("10"));
    c.form->Text3->setText(QStringLiteral("900"));
    c.form->Text4->setText(QStringLiteral("20"));
}

// Sets the console (on COM2, its timer stopped) up for operation: a unit that answers the
// start-up, else a device open that answers nothing.
inline void prepareFor(Console &c, Operation operation)
{
    c.form->stopTimer1();
    if (operation == Operation::StartUp)
        c.port->setPort(2, Behaviour::Device);
    else
        openSilentDevice(c);
}

// Makes another window the active one and then the console again, as switching to another
// program and back does.
inline bool activateAnotherWindowAndReturn(QWidget *console)
{
    QWidget other;
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other))
        return false;
    console->activateWindow();
    return QTest::qWaitForWindowActive(console);
}

inline QList<int> range(int from, int to)
{
    QList<int> list;
    for (int i = from; i <= to; ++i)
        list.append(i);
    return list;
}

} // namespace vesk::test
