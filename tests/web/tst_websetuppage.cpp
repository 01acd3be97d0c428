// SPDX-License-Identifier: GPL-3.0-or-later
// The first password set on the page, in a real headless Chromium against vesk-web and qzsim:
// a server started without one offers the set-up form in place of the login, says where its
// code is, shows what is wrong plainly, and once the code of its log is given goes on to the
// units as after a login; on a phone's screen nothing is cut off. Where set-up is closed (the
// page comes through the trusted proxy) the login page says why every login is refused.
// Screenshots go to screenshots/ in the test's build folder.
#include "webdriver.h"
#include "webserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace {

// The set-up code the server's log gives.
QString setupCode(WebSite &site)
{
    static const QRegularExpression code(QStringLiteral("enter the set-up code ([A-Z0-9-]+),"));
    return code.match(QString::fromUtf8(site.log())).captured(1);
}

} // namespace

class TestWebSetupPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void setUpFormOnAFreshServer();
    void phoneScreenCutsNothingOff();
    void mistakesAreShownPlainly();
    void rightCodeGoesOnToTheUnits();
    void closedSetUpSaysWhyLoginsAreRefused();

private:
    void shoot(const QString &name);

    WebSite m_site;
    WebDriver m_browser;
};

void TestWebSetupPage::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German));
    if (WebDriver::driverProgram().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium and chromium-driver are not installed (scripts/install-deps.sh does)");
    m_site.withPassword = false;
    QVERIFY(m_site.start());
    QVERIFY2(m_browser.start(1024, 900), qPrintable(m_browser.lastError()));
    QVERIFY(QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots"));
    m_browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(m_site.port));
}

void TestWebSetupPage::shoot(const QString &name)
{
    QVERIFY(m_browser.screenshot(QCoreApplication::applicationDirPath() + "/screenshots/" + name +
                                 ".png"));
}

void TestWebSetupPage::setUpFormOnAFreshServer()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible("#setup"), 10000);
    QVERIFY(!m_browser.visible("#login"));
    QVERIFY(!m_browser.visible("#logout"));
    const QString where = m_browser.text("#setup p");
    QVERIFY2(where.contains("set-up code in vesk-web's log") &&
                 where.contains("journalctl -u vesk-web") &&
                 where.contains("the terminal that started it"),
             qPrintable(where));
    shoot("setup");
}

void TestWebSetupPage::phoneScreenCutsNothingOff()
{
    m_browser.setViewport(390, 844);
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.run("return window.innerWidth;").toInt(), 390, 5000);
    const QString cut = m_browser.cutOff();
    shoot("setup-phone");
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void TestWebSetupPage::mistakesAreShownPlainly()
{
    const QString code = setupCode(m_site);
    QVERIFY(!code.isEmpty());
    // The two entries differ: said on the page, nothing sent.
    m_browser.type("#setup-code", code);
    m_browser.type("#new-password", "my beacon's password");
    m_browser.type("#repeat-password", "my beacons password");
    m_browser.click("#setup button[type=submit]");
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.text("#setup-error"),
                              QStringLiteral("The two passwords differ."), 5000);
    QVERIFY(!m_site.log().contains("POST /api/setup"));
    // The server's own words for a short password and a wrong code.
    const auto refused = [&](const QString &typedCode, const QString &password) {
        for (const char *field : {"#setup-code", "#new-password", "#repeat-password"})
            m_browser.clear(QString::fromLatin1(field));
        m_browser.type("#setup-code", typedCode);
        m_browser.type("#new-password", password);
        m_browser.type("#repeat-password", password);
        m_browser.click("#setup button[type=submit]");
    };
    refused(code, "short");
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.text("#setup-error"),
                              QStringLiteral("the password needs at least 8 characters"), 5000);
    refused("K7MQX-4RTNV", "my beacon's password");
    QTRY_COMPARE_WITH_TIMEOUT(
        m_browser.text("#setup-error"),
        QStringLiteral("wrong set-up code: the right one is in vesk-web's log"), 5000);
    QVERIFY(m_browser.visible("#setup-error"));
    shoot("setup-refused");
    QVERIFY(m_browser.visible("#setup"));
    QVERIFY(!QFileInfo::exists(m_site.dataFolder() + "/web-password"));
}

void TestWebSetupPage::rightCodeGoesOnToTheUnits()
{
    const QString code = setupCode(m_site);
    for (const char *field : {"#setup-code", "#new-password", "#repeat-password"})
        m_browser.clear(QString::fromLatin1(field));
    // As a user may type it off the terminal.
    m_browser.type("#setup-code", code.toLower());
    m_browser.type("#new-password", "my beacon's password");
    m_browser.type("#repeat-password", "my beacon's password");
    m_browser.click("#setup button[type=submit]");
    const QString identity = QStringLiteral(".unit[data-port=\"65\"] .identity");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(identity).contains("S/N"), 15000);
    QVERIFY(!m_browser.visible("#setup"));
    QVERIFY(!m_browser.visible("#login"));
    QVERIFY(m_browser.visible("#logout"));
    // The password entries are not left in the page.
    QCOMPARE(m_browser.text("#new-password"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(
        m_browser.text(QStringLiteral(".unit[data-port=\"65\"] [data-slot=\"1\"] .text")),
        QStringLiteral("VVV DE QZ BEACON"), 10000);
    shoot("setup-done-phone");
    m_browser.setViewport(1024, 900);
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.run("return window.innerWidth;").toInt(), 1024, 5000);
    shoot("setup-done");
    // Logged out, the password just set logs in.
    m_browser.click("#logout");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible("#login"), 10000);
    QVERIFY(!m_browser.visible("#setup"));
    m_browser.type("#password", "my beacon's password");
    m_browser.click("#login button[type=submit]");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(identity).contains("S/N"), 15000);
}

void TestWebSetupPage::closedSetUpSaysWhyLoginsAreRefused()
{
    QTemporaryDir data;
    QProcess server;
    server.start(QStringLiteral(VESK_WEB_PATH),
                 {"--listen", "127.0.0.1:0", "--data-folder", data.path(), "--port", "64",
                  "--trusted-proxy", "127.0.0.1"});
    QByteArray log;
    QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardError()).contains("ready"), 20000);
    static const QRegularExpression listening(QStringLiteral("listening on (http://[^/]+/)"));
    m_browser.open(listening.match(QString::fromUtf8(log)).captured(1));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text("#login-error").contains("so every login is refused"),
                             10000);
    QVERIFY(!m_browser.visible("#setup"));
    // It names the folder and the command that sets the password there.
    QCOMPARE(m_browser.text("#login-error"),
             QStringLiteral("no password is set in %1, so every login is refused: set one on the "
                            "server with vesk-web --set-password --data-folder %1")
                 .arg(data.path()));
    shoot("no-password");
    server.terminate();
    QVERIFY(server.waitForFinished(10000));
}

QTEST_MAIN(TestWebSetupPage)
#include "tst_websetuppage.moc"
