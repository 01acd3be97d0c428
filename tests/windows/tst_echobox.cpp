// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's echo box on a unit that keys day and night: the echo never rests long
// enough for the idle clearing, so the box keeps only the latest characters.
#include "fakeserialport.h"
#include "numberedtext.h"

#include "state/sharedstate.h"
#include "windows/form1.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace vesk;

namespace {

// The main window on a fake port, its idle clearing stopped.
struct Console {
    SharedState shared;
    FakeServices services;
    FakeSerialPort *port = nullptr;
    std::unique_ptr<Form1> form;

    Console()
    {
        auto fake = std::make_unique<FakeSerialPort>();
        port = fake.get();
        form = std::make_unique<Form1>(shared, services, std::move(fake));
        form->stopTimer1();
    }
};

} // namespace

class TestEchoBox : public QObject {
    Q_OBJECT
private slots:
    void keepsTheLatestCharacters_data();
    void keepsTheLatestCharacters();
};

void TestEchoBox::keepsTheLatestCharacters_data()
{
    QTest::addColumn<int>("before"); // characters in the box before the echoes
    QTest::addColumn<QByteArray>("echoes");
    QTest::addColumn<int>("dropped"); // oldest characters given up
    QTest::addColumn<int>("caret");

    QTest::newRow("filling up to the bound") << 3998 << QByteArray("#WA\r\n#WB\r\n") << 0 << 1000;
    QTest::newRow("at the bound: the oldest give way")
        << 4000 << QByteArray("#WA\r\n#WB\r\n#WC\r\n") << 3 << 1000;
    QTest::newRow("short echo: caret at the end") << 10 << QByteArray("#WA\r\n") << 0 << 11;
}

void TestEchoBox::keepsTheLatestCharacters()
{
    QFETCH(int, before);
    QFETCH(QByteArray, echoes);
    QFETCH(int, dropped);
    QFETCH(int, caret);
    Console console;
    const QString earlier = test::numberedText(before);
    console.shared.echoText = earlier;
    QString added;
    for (const QByteArray &record : echoes.split('\n'))
        added += QString::fromLatin1(record.mid(2, 1));

    console.port->arrive(echoes);

    const QString kept = earlier.mid(dropped) + added;
    QTRY_COMPARE(console.form->Text5->text(), kept);
    QCOMPARE(console.shared.echoText, kept);
    QCOMPARE(console.form->Text5->cursorPosition(), caret);
    QCOMPARE(console.form->mainValues().idleTicks, qint16(0));
}

QTEST_MAIN(TestEchoBox)
#include "tst_echobox.moc"
