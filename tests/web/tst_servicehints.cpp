// SPDX-License-Identifier: GPL-3.0-or-later
// The command the log and the login page give for setting the first password: one that writes
// the password where the server reads it, as the server is run (also beside the page's set-up
// code).
#include "webaccess.h"

#include <QtTest>

using namespace vesk::web;

class TestServiceHints : public QObject {
    Q_OBJECT
private slots:
    void noPasswordHint_data();
    void noPasswordHint();
};

void TestServiceHints::noPasswordHint_data()
{
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("command");
    const QString user = "/home/ham/.local/share/vesk";
    // The service's files belong to its dynamic user: set as the service runs.
    QTest::newRow("the packaged service") << "/var/lib/vesk"
                                          << "sudo systemd-run --pty -p DynamicUser=yes -p "
                                             "StateDirectory=vesk -E XDG_DATA_HOME=/var/lib "
                                             "vesk-web --set-password";
    QTest::newRow("the service's, written with a slash") << "/var/lib/vesk/"
                                                         << "sudo systemd-run --pty";
    QTest::newRow("the user's own") << user << "with vesk-web --set-password";
    QTest::newRow("another folder") << "/srv/beacon"
                                    << "vesk-web --set-password --data-folder /srv/beacon";
}

void TestServiceHints::noPasswordHint()
{
    QFETCH(QString, dataFolder);
    QFETCH(QString, command);
    const QString text = noPasswordText(dataFolder, "/home/ham/.local/share/vesk");
    QVERIFY2(text.startsWith(QStringLiteral("no password is set in %1, so every login is refused")
                                 .arg(QDir::cleanPath(dataFolder))),
             qPrintable(text));
    QVERIFY2(text.contains(command), qPrintable(text));
    if (!command.contains("--data-folder"))
        QVERIFY2(!text.contains("--data-folder"), qPrintable(text));
    // The start line of a server whose page may set the password gives the same command.
    const QString setup = setupOpenText("http://127.0.0.1:8080/", "K7MQX-4RTNV", dataFolder,
                                        "/home/ham/.local/share/vesk");
    QVERIFY2(setup.contains(command), qPrintable(setup));
    QVERIFY2(
        setup.contains(
            QStringLiteral("in %1: open http://127.0.0.1:8080/").arg(QDir::cleanPath(dataFolder))),
        qPrintable(setup));
}

QTEST_APPLESS_MAIN(TestServiceHints)
#include "tst_servicehints.moc"
