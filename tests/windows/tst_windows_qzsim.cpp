// SPDX-License-Identifier: GPL-3.0-or-later
// The slot operations and the configuration window through the real main window, serial layer
// and a simulated unit on a pseudo-terminal; the wire traffic is read from the simulator's log.

#include "clicks.h"
#include "fakeservices.h"
#include "qzsimprocess.h"

#include "port/systemserialport.h"
#include "windows/fonts.h"
#include "windows/form1.h"
#include "windows/form2.h"
#include "windows/shape.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace vesk;

using Lines = QList<QByteArray>;

namespace {

// A console started against a simulated unit placed as COM2, the port it tries first.
struct Bench {
    QTemporaryDir folder;
    QzSim sim;
    SharedState shared;
    test::FakeServices services;
    std::unique_ptr<Form1> form;
    qsizetype startUpLines = 0;

    bool start(QStringList extra = {})
    {
        if (!folder.isValid() || !QDir(folder.path()).mkdir(QStringLiteral("ports")))
            return false;
        QStringList arguments{QStringLiteral("--link"),
                              folder.filePath(QStringLiteral("ports/com2")),
                              QStringLiteral("--boot-ms"), QStringLiteral("100")};
        if (!sim.start(arguments + extra)) {
            qWarning() << sim.error();
            return false;
        }
        services.folder = folder.path();
        services.answerYes = false;
        form = std::make_unique<Form1>(shared, services, createSystemSerialPort(folder.path()));
        if (!form->startUp())
            return false;
        form->show();
        // Start-up ends with "T"; what follows is the traffic of the operations under test.
        if (!sim.waitFor([](const QzSim &s) {
                return !s.receivedLines().isEmpty() && s.receivedLines().last().text == "T";
            }))
            return false;
        startUpLines = sim.receivedLines().size();
        return true;
    }

    Lines wire() const
    {
        Lines lines;
        for (const QzSim::Line &line : sim.receivedLines().mid(startUpLines))
            lines.append(line.text);
        return lines;
    }

    bool waitForWire(const Lines &expected) const
    {
        return sim.waitFor([&](const QzSim &) { return wire().size() >= expected.size(); });
    }

    bool lampOn(int index) const { return form->Shape2[index]->fillColor() == Form1::LampOn; }
    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
};

} // namespace

class TestWindowsOnQzsim : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German));
        useWindowFonts();
    }

    void slotsSaveAndSend();
    void configurationSave();
    void writesAfterTheUnitVanished();
};

void TestWindowsOnQzsim::slotsSaveAndSend()
{
    Bench bench;
    QVERIFY(bench.start());
    Form1 &f = *bench.form;

    bench.click(f.Command1[2]);
    QCOMPARE(f.Text1->text(), QStringLiteral("QRV"));
    QCOMPARE(f.Text2->text(), QStringLiteral("120"));
    QVERIFY(bench.lampOn(2));

    f.Text1->selectAll();
    QTest::keyClicks(f.Text1, QStringLiteral("beacon 1"));
    QCOMPARE(f.Text1->text(), QStringLiteral("BEACON 1"));
    f.Text2->setText(QStringLiteral("45"));
    f.Text3->setText(QStringLiteral("700"));
    bench.click(f.Command4);
    QVERIFY(!bench.lampOn(6));

    // The unit stored the slot: fetching it again brings back what was saved.
    bench.click(f.Command1[0]);
    QCOMPARE(f.Text1->text(), QStringLiteral("VVV DE QZ BEACON"));
    bench.click(f.Command1[2]);
    QCOMPARE(f.Text1->text(), QStringLiteral("BEACON 1"));
    QCOMPARE(f.Text2->text(), QStringLiteral("45"));
    bench.click(f.Command1[2]);

    f.Text4->setText(QStringLiteral("25"));
    QTest::keyClick(f.Text3, Qt::Key_Return);
    QVERIFY(!bench.lampOn(7));

    const Lines expected{"J3", "K3", "C3 45 BEACON 1", "F700",        "J1", "K1", "J3",
                         "K3", "P3", "F700",           "R25 BEACON 1"};
    QVERIFY(bench.waitForWire(expected));
    QCOMPARE(bench.wire(), expected);
    QVERIFY(bench.services.messages.isEmpty());
}

void TestWindowsOnQzsim::configurationSave()
{
    Bench bench;
    QVERIFY(bench.start());
    Form1 &f = *bench.form;
    bool shownModal = false;
    QTimer::singleShot(100, &f, [&] {
        Form2 *config = f.configurationWindow();
        QVERIFY(config);
        shownModal = QApplication::activeModalWidget() == config;
        test::clickIndicator(config->Check1);
        test::clickIndicator(config->Option1[2]);
        QTest::mouseClick(config->Command2, Qt::LeftButton);
    });

    bench.click(f.Command3); // returns when the window is hidden again

    QVERIFY(shownModal);
    QVERIFY(!f.configurationWindow()->isVisible());
    const Lines expected{"H1", "G3", "Q"};
    QVERIFY(bench.waitForWire(expected));
    QCOMPARE(bench.wire(), expected);
    const QList<QzSim::Line> lines = bench.sim.receivedLines().mid(bench.startUpLines);
    // 100 ms pauses, as the simulator saw them: its read times may lag a write a little.
    QVERIFY(lines[1].ms - lines[0].ms >= 60);
    QVERIFY(lines[2].ms - lines[1].ms >= 60);
}

void TestWindowsOnQzsim::writesAfterTheUnitVanished()
{
    Bench bench;
    QVERIFY(bench.start());
    Form1 &f = *bench.form;
    bench.click(f.Command1[0]);
    QCOMPARE(f.Text1->text(), QStringLiteral("VVV DE QZ BEACON"));

    bench.sim.stop(); // the unit is unplugged
    QTest::qWait(300);
    f.Text1->setText(QStringLiteral("EDITED"));

    // Each operation tells the user exactly once, ends, and puts its lamp back.
    struct Step {
        const char *what;
        QPushButton *button;
        int lamp;
        bool lit;
    };
    const Step steps[] = {{"send", f.Command5, 7, false},
                          {"save", f.Command4, 6, false},
                          {"another slot: the selected one stays", f.Command1[3], 0, true}};
    for (const Step &step : steps) {
        const qsizetype told = bench.services.messages.size();
        bench.click(step.button);
        QVERIFY2(bench.services.messages.size() == told + 1, step.what);
        QVERIFY2(bench.lampOn(step.lamp) == step.lit, step.what);
    }
    // The slot that was never fetched is not selected; the edited text stays.
    QVERIFY(!bench.lampOn(3));
    QCOMPARE(f.mainValues().currentSlot, 1);
    QCOMPARE(f.Text1->text(), QStringLiteral("EDITED"));

    // The configuration window stays usable: Save fails and leaves it open, Exit closes it.
    bool stayedOpen = false;
    QTimer::singleShot(100, &f, [&] {
        Form2 *config = f.configurationWindow();
        QTest::mouseClick(config->Command2, Qt::LeftButton);
        stayedOpen = config->isVisible();
        QTest::mouseClick(config->Command1, Qt::LeftButton);
    });
    bench.click(f.Command3);
    QVERIFY(stayedOpen);
    QVERIFY(!f.configurationWindow()->isVisible());
}

QTEST_MAIN(TestWindowsOnQzsim)
#include "tst_windows_qzsim.moc"
