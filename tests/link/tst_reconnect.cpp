// SPDX-License-Identifier: GPL-3.0-or-later
// The main window reconnects a lost unit by itself: the loss is told once, the port is looked
// at until the unit answers again, and then its parameters are read anew.
#include "fakeserialport.h"

#include "protocol/replies.h"
#include "state/sharedstate.h"
#include "windows/form1.h"

#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vesk;
using Behaviour = FakeSerialPort::Behaviour;
using State = PortWatch::State;

namespace {

const QString Waiting = QStringLiteral("disconnected, waiting for the unit on COM2");
const QString DeviceLine =
    QStringLiteral("Device : DA10 (S/N 50731)          FW : 1.2           Port : COM2");

// A console started against a unit on COM2 that answers the parameter requests. Its watch
// looks every 20 ms, so a test runs in moments.
struct Console {
    QTemporaryDir dir;
    SharedState shared;
    FakeServices services;
    FakeSerialPort *port = nullptr;
    std::unique_ptr<Form1> form;
    QByteArray toneReply = "#M712.5\r\n";
    qsizetype sinceLoss = 0; // lines written before the loss

    Console()
    {
        services.folder = dir.path();
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        form = std::make_unique<Form1>(shared, services, std::move(fake));
        form->stopTimer1();
        form->setSilentPortWait(2, 20);
        form->portWatch().setLookInterval(20);
        port->setPort(2, Behaviour::Device);
        port->onWrite = [this](const QByteArray &line) { reply(line); };
    }

    void reply(const QByteArray &line)
    {
        if (line == "M\r\n")
            port->arrive(toneReply);
        else if (line == "O\r\n")
            port->arrive("#O20\r\n");
    }

    // The unit goes; meanwhile its port behaves as given.
    void unplug(Behaviour meanwhile = Behaviour::Absent)
    {
        sinceLoss = port->written.size();
        port->setPort(2, meanwhile);
        port->unplug();
    }

    QList<QByteArray> writtenSinceLoss() const
    {
        QList<QByteArray> lines;
        for (qsizetype i = sinceLoss; i < port->written.size(); ++i)
            lines.append(port->written[i].line.chopped(2));
        return lines;
    }

    bool ready() const { return form->portWatch().state() == State::Connected && port->isOpen(); }

    // Runs action once, from inside whatever wait is under way, as soon as condition holds.
    void whenever(std::function<bool()> condition, std::function<void()> action)
    {
        auto *poll = new QTimer(form.get());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, condition, action] {
            if (!condition())
                return;
            poll->deleteLater();
            poll->stop();
            action();
        });
        poll->start(5);
    }
};

const QList<QByteArray> ParameterRead{"L", "M", "N", "O"};

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }
    void init();
    void cleanup() { c.reset(); }

    void lossAtRestIsToldOnTheDeviceLineOnly();
    void actionsWhileWaitingSendNothing();
    void unitBackIsShownWithItsParametersReadAgain();
    void anotherUnitIsNamedOnTheDeviceLine();
    void strayByteAtTheResetDoesNotHideTheUnit();
    void silentPortIsGivenUpAndLookedAtAgain();
    void reconnectionGoesOnBehindTheMessage();
    void actionsDuringTheTrialAreRefused();
    void closingTheWindowWhileWaitingEndsTheProgram_data();
    void closingTheWindowWhileWaitingEndsTheProgram();
    void portNotReopenedAfterFirmwareIsWaitedFor();
    void looksAtTheAbsentPortAtMostOnceASecond();

private:
    std::unique_ptr<Console> c;
};

void TestReconnect::init()
{
    // The unit on COM2 has identified itself, as after the start-up.
    c = std::make_unique<Console>();
    QVERIFY(c->port->open(2));
    QTRY_COMPARE(c->form->mainValues().deviceFound, qint16(1));
    QCOMPARE(c->form->Label2->text(), DeviceLine);
    QVERIFY(c->ready());
}

void TestReconnect::lossAtRestIsToldOnTheDeviceLineOnly()
{
    c->unplug();
    QTRY_VERIFY(c->form->portWatch().isLost());
    QCOMPARE(c->form->Label2->text(), Waiting);
    QVERIFY(!c->port->isOpen());
    QTest::qWait(100); // several looks at the absent port
    QVERIFY(c->port->opened.size() > 2);
    QCOMPARE(c->form->Label2->text(), Waiting);
    QVERIFY(c->services.messages.isEmpty());
    QVERIFY(c->writtenSinceLoss().isEmpty());
}

void TestReconnect::actionsWhileWaitingSendNothing()
{
    c->form->Text1->setText(QStringLiteral("CQ"));
    c->form->Text2->setText(QStringLiteral("10"));
    c->unplug();
    QTRY_VERIFY(c->form->portWatch().isLost());

    c->form->Command5->click(); // Send
    QCOMPARE(c->services.messages.size(), 1);
    c->form->Command1[2]->click(); // memory 3
    QCOMPARE(c->services.messages.size(), 2);
    for (const QString &message : c->services.texts())
        QVERIFY2(message.contains("not connected"), qPrintable(message));
    QVERIFY(c->writtenSinceLoss().isEmpty());
    QCOMPARE(c->form->mainValues().currentSlot, qint16(0));
    QCOMPARE(c->form->Text1->text(), QStringLiteral("CQ"));
    QCOMPARE(c->form->Text2->text(), QStringLiteral("10"));
    QCOMPARE(c->form->Label2->text(), Waiting);
}

void TestReconnect::unitBackIsShownWithItsParametersReadAgain()
{
    c->unplug();
    QTRY_VERIFY(c->form->portWatch().isLost());
    QTest::qWait(60);
    c->port->setPort(2, Behaviour::Device);

    QTRY_VERIFY(c->ready());
    QCOMPARE(c->writtenSinceLoss(), ParameterRead); // no "T": only the parameter read
    QCOMPARE(c->form->Text3->text(), QStringLiteral("712.5"));
    QCOMPARE(c->form->Text4->text(), QStringLiteral("20"));
    QCOMPARE(c->form->Label2->text(), DeviceLine);
    QVERIFY(c->services.messages.isEmpty());

    // Lost again and back again: the same once more, with the values the unit has now.
    c->toneReply = "#M900\r\n";
    c->unplug(Behaviour::Device);
    QTRY_VERIFY(c->form->portWatch().isLost());
    QTRY_VERIFY(c->ready());
    QCOMPARE(c->writtenSinceLoss(), ParameterRead);
    QCOMPARE(c->form->Text3->text(), QStringLiteral("900"));
    QCOMPARE(c->form->Label2->text(), DeviceLine);
}

void TestReconnect::anotherUnitIsNamedOnTheDeviceLine()
{
    c->unplug();
    QTRY_VERIFY(c->form->portWatch().isLost());
    c->port->identification = "DA10 v1.3 S/N : 60000 \r\n";
    c->port->setPort(2, Behaviour::Device);
    QTRY_VERIFY(c->ready());
    QCOMPARE(
        c->form->Label2->text(),
        QStringLiteral("Another unit : DA10 (S/N 60000, was 50731)     FW : 1.3     Port : COM2"));
    QCOMPARE(c->shared.serialText, QStringLiteral("60000"));
}

// The byte and the identification line come in one read.
void TestReconnect::strayByteAtTheResetDoesNotHideTheUnit()
{
    c->unplug();
    QTRY_VERIFY(c->form->portWatch().isLost());
    c->port->identification.prepend('\xF0');
    c->port->setPort(2, Behaviour::Device);
    QTRY_VERIFY(c->ready());
    QCOMPARE(c->writtenSinceLoss(), ParameterRead);
    QCOMPARE(c->form->Label2->text(), DeviceLine);
}

void TestReconnect::silentPortIsGivenUpAndLookedAtAgain()
{
    const int closesBefore = c->port->closes;
    c->unplug(Behaviour::Silent);
    QTRY_VERIFY(c->port->closes >= closesBefore + 2); // two trials opened it and gave it up
    QVERIFY(c->form->portWatch().isLost());
    QTRY_COMPARE(c->form->Label2->text(), Waiting);
    QVERIFY(c->writtenSinceLoss().isEmpty());

    c->port->setPort(2, Behaviour::Device);
    QTRY_VERIFY(c->ready());
    QCOMPARE(c->writtenSinceLoss(), ParameterRead);
    QVERIFY(c->services.messages.isEmpty());
}

// The loss during an operation is that operation's one message. While it is shown the unit is
// reconnected behind it; the operation, once the message is gone, sends nothing more.
void TestReconnect::reconnectionGoesOnBehindTheMessage()
{
    bool readyBehind = false;
    c->services.whileShown = [&](const QString &) {
        readyBehind = QTest::qWaitFor([&] { return c->ready(); }, 5000);
    };
    c->port->onWrite = [&](const QByteArray &line) {
        if (line.startsWith("J")) {
            c->sinceLoss = c->port->written.size();
            QTimer::singleShot(0, c->port, [&] { c->port->unplug(); });
        }
        c->reply(line);
    };
    c->form->Command1[1]->click(); // memory 2: J, pause, K

    QVERIFY(readyBehind);
    QCOMPARE(c->services.messages.size(), 1);
    QVERIFY2(c->services.messages[0].second.contains("was disconnected"),
             qPrintable(c->services.messages[0].second));
    QCOMPARE(c->writtenSinceLoss(), ParameterRead); // and no K after the message
    QVERIFY(c->ready());
    QCOMPARE(c->form->Label2->text(), DeviceLine);
}

// Between the opening of the port and the end of the parameter read, the unit is not ready:
// a user's command is refused once and the trial goes on.
void TestReconnect::actionsDuringTheTrialAreRefused()
{
    // A unit identifies itself only after its own opening; the trial waits long enough.
    c->port->identifyAfterMs = 200;
    c->form->setSilentPortWait(20, 20);
    c->unplug(Behaviour::Device);
    bool clicked = false;
    c->whenever([&] { return c->form->portWatch().state() == State::Trying && c->port->isOpen(); },
                [&] {
                    clicked = true;
                    c->form->Command5->click();
                });
    QTRY_VERIFY(clicked && c->ready());
    QCOMPARE(c->services.messages.size(), 1);
    QVERIFY(c->services.messages[0].second.contains("not connected"));
    QCOMPARE(c->writtenSinceLoss(), ParameterRead);
}

void TestReconnect::closingTheWindowWhileWaitingEndsTheProgram_data()
{
    QTest::addColumn<int>("meanwhile");
    QTest::newRow("waiting for the port") << int(Behaviour::Absent);
    QTest::newRow("waiting for the identification") << int(Behaviour::Silent);
}

void TestReconnect::closingTheWindowWhileWaitingEndsTheProgram()
{
    QFETCH(int, meanwhile);
    c->form->setSilentPortWait(200, 20); // a trial waits 4 s for the identification
    c->form->show();
    bool closed = false;
    c->whenever(
        [&] {
            const State state = c->form->portWatch().state();
            return Behaviour(meanwhile) == Behaviour::Absent ? state == State::Waiting
                                                             : state == State::Trying;
        },
        [&] {
            closed = c->form->close();
            QCOMPARE(c->services.exits, QList<int>{0});
        });
    c->unplug(Behaviour(meanwhile));
    QTRY_VERIFY(closed);
    QCOMPARE(c->services.exits, QList<int>{0});
    QVERIFY(!c->port->isOpen());
}

// The firmware writing gives the port up and opens it again; when that fails, the console
// waits for the unit as for a lost one.
void TestReconnect::portNotReopenedAfterFirmwareIsWaitedFor()
{
    c->form->closePort();
    QTest::qWait(100);
    QCOMPARE(c->form->portWatch().state(), State::Suspended);
    c->sinceLoss = c->port->written.size();
    c->port->setPort(2, Behaviour::Absent);
    const qsizetype opens = c->port->opened.size();
    QTest::qWait(100);
    QCOMPARE(c->port->opened.size(), opens); // the port is left alone while suspended

    QString why;
    QVERIFY(!c->form->reopenPort(&why));
    QCOMPARE(c->form->Label2->text(), Waiting);
    c->port->setPort(2, Behaviour::Device);
    QTRY_VERIFY(c->ready());
    QCOMPARE(c->writtenSinceLoss(), ParameterRead);
}

void TestReconnect::looksAtTheAbsentPortAtMostOnceASecond()
{
    c->form->portWatch().setLookInterval(PortLookIntervalMs);
    const qsizetype opens = c->port->opened.size();
    c->unplug();
    QTest::qWait(2500);
    const qsizetype looks = c->port->opened.size() - opens;
    QVERIFY2(looks >= 1 && looks <= 3, qPrintable(QString::number(looks)));
}

QTEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
