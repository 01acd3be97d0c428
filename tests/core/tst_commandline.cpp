// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/commandline.h"
#include "state/sharedstate.h"

#include <QTest>

using namespace vesk;

// Checks which argument lists earlyReply() answers with a text to print and which it leaves alone
// so that the window starts. reply_data() pairs each list with the beginning of the expected text,
// and reply() runs once per row.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void reply_data();
    void reply();
};

void TestCommandLine::reply_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("starts"); // empty: no early reply, the window starts

    const QString help = QStringLiteral("Usage: vesk [options]\n");
    const QString version = QStringLiteral("vesk ") + appVersionText() + "\n";
    QTest::newRow("no arguments start the window") << QStringList() << QString();
    QTest::newRow("Qt's own options start the window")
        << QStringList{"-platform", "offscreen"} << QString();
    QTest::newRow("unknown arguments are ignored as before") << QStringList{"COM3"} << QString();
    QTest::newRow("--help") << QStringList{"--help"} << help;
    QTest::newRow("-h") << QStringList{"-h"} << help;
    QTest::newRow("--version") << QStringList{"--version"} << version;
    QTest::newRow("--version after Qt's options")
        << QStringList{"-platform", "offscreen", "--version"} << version;
    // The version option stands first here, so the row fails if the first match in the list
    // decides.
    QTest::newRow("help wins over version") << QStringList{"--version", "--help"} << help;
    QTest::newRow("a value that merely contains --help") << QStringList{"x--help"} << QString();
}

void TestCommandLine::reply()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, starts);

    const std::optional<QString> printed = earlyReply(arguments);
    // An empty beginning stands for no reply: "x--help" must give no value at all, not an empty
    // text.
    QCOMPARE(printed.has_value(), !starts.isEmpty());
    if (printed) {
        // Only the beginning is compared, so later help lines can change without touching the
        // rows.
        QVERIFY2(printed->startsWith(starts), qPrintable(*printed));
        QVERIFY(printed->endsWith(QLatin1Char('\n')));
    }
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
