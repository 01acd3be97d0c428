// SPDX-License-Identifier: GPL-3.0-or-later
// "FW   Upgrade" in the configuration window opens the firmware update window over it: created
// on first use, the same window shown again afterwards.
#include "firmware/toolrunner.h"
#include "firmwarefakes.h"
#include "port/systemserialport.h"
#include "windows/firmwareopener.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/form4.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace vesk;
using namespace vesk::test;

namespace {

// Runs action once, from inside its exec(), on the first modal window of type W to show up.
template <typename W> void whenModal(std::function<void(W *)> action)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, action] {
        auto *window = qobject_cast<W *>(QApplication::activeModalWidget());
        if (!window || !window->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        action(window);
    });
    poll->start(10);
}

} // namespace

class TestFirmwareOpener : public QObject {
    Q_OBJECT
private slots:
    void opensOneWindowOverTheConfiguration();
};

void TestFirmwareOpener::opensOneWindowOverTheConfiguration()
{
    QTemporaryDir program;
    SharedState shared;
    FakeServices services;
    services.folder = program.path();
    ProcessToolRunner runner;
    Form1 form1(shared, services, createSystemSerialPort(program.path()));
    attachFirmwareWindow(form1, shared, services, runner);

    QList<QPointer<Form4>> shown;
    auto openAndLeave = [&] {
        whenModal<Form2>([&](Form2 *configuration) {
            whenModal<Form4>([&](Form4 *firmware) {
                shown.append(firmware);
                firmware->Command2->click(); // Exit
            });
            configuration->Command3->click(); // FW Upgrade: returns once the window is hidden
            configuration->Command1->click(); // Exit
        });
        form1.Command3->click(); // Config: returns once the configuration window is hidden
    };

    openAndLeave();
    openAndLeave();

    QCOMPARE(shown.size(), 2);
    QVERIFY(shown[0]);
    QCOMPARE(shown[1], shown[0]);
    QCOMPARE(shown[0]->parentWidget(), static_cast<QWidget *>(form1.configurationWindow()));
    QVERIFY(!shown[0]->isVisible());
    QVERIFY(!form1.configurationWindow()->isVisible());
}

QTEST_MAIN(TestFirmwareOpener)
#include "tst_firmwareopener.moc"
