// SPDX-License-Identifier: GPL-3.0-or-later
// The page in a real headless Chromium against vesk-web and qzsim: log in, store a memory and
// see its line on the wire, send text and see the echo as the unit keys it, upload firmware and
// follow its backup and write (the real avrdude) to the result, follow the unit away and back,
// recover a unit that comes back answering only its bootloader, and a phone's screen with
// nothing cut off. Screenshots of the views go to screenshots/ in the
// test's build folder.
#include "hexfixture.h"
#include "webdriver.h"
#include "webserver.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

using namespace vesk;
using namespace vesk::test;

class TestWebPage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void logIn();
    void storedMemoryReachesTheWire();
    void refusedMemoryStaysOffTheWire();
    void sentTextEchoesOnThePage();
    void firmwareWrittenWithProgressAndBackup();
    void unplugShowsWaitingAndBack();
    void anotherUnitOnThePortIsLoadedAfresh();
    void bootloaderOnlyUnitRecovered();
    void tokenRevokedOnThePage();
    void phoneScreenCutsNothingOff();

private:
    void shoot(const QString &name);
    QString unitSelector(const QString &inside) const
    {
        return QStringLiteral(".unit[data-port=\"65\"] ") + inside;
    }

    QTemporaryDir m_files;
    QByteArray m_former; // the unit's flash before the firmware is written
    // The unit as it comes back after an unplug too: its flash, and memories that a firmware
    // write clears (as a new firmware does), so only the page's run can bring them back.
    QStringList m_unitArguments;
    WebSite m_site;
    WebDriver m_browser;
};

void TestWebPage::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German));
    if (WebDriver::driverProgram().isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium and chromium-driver are not installed (scripts/install-deps.sh does)");
    m_former = pattern(32 * 1024, 1);
    QVERIFY(writeFile(m_files.filePath("former.hex"), toIntelHex(m_former)));
    // The bootloader's window must be over before the application starts.
    m_unitArguments = {"--flash", m_files.filePath("former.hex"), "--clear-memories-on-write",
                       "--boot-ms", "800"};
    QVERIFY(m_site.start(m_unitArguments));
    QVERIFY2(m_browser.start(1024, 900), qPrintable(m_browser.lastError()));
    QVERIFY(QDir().mkpath(QCoreApplication::applicationDirPath() + "/screenshots"));
    m_browser.open(QStringLiteral("http://127.0.0.1:%1/").arg(m_site.port));
}

void TestWebPage::shoot(const QString &name)
{
    QVERIFY(m_browser.screenshot(QCoreApplication::applicationDirPath() + "/screenshots/" + name +
                                 ".png"));
}

void TestWebPage::logIn()
{
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.run("return !document.getElementById('login').hidden;").toBool(), 10000);
    shoot("login");
    m_browser.type("#password", "not the password");
    m_browser.click("#login button[type=submit]");
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser.text("#login-error").isEmpty(), 10000);

    m_browser.clear("#password");
    m_browser.type("#password", QString::fromLatin1(Password));
    m_browser.click("#login button[type=submit]");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(unitSelector(".identity")).contains("S/N"), 15000);
    const QJsonValue unit = m_site.request("GET", "/api/units").json()[0];
    QCOMPARE(m_browser.text(unitSelector(".identity")),
             QStringLiteral("%1: %2 S/N %3, firmware %4")
                 .arg(m_site.unitLink, unit["model"].toString(), unit["serial"].toString(),
                      unit["firmware"].toString()));
    QVERIFY(
        !m_browser.run("return document.getElementById('login').offsetParent !== null;").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.text(unitSelector("[data-slot=\"1\"] .text")),
                              QStringLiteral("VVV DE QZ BEACON"), 10000);
    QVERIFY(m_browser.text(unitSelector(".state-text")).startsWith("connected"));
    shoot("unit");
}

void TestWebPage::storedMemoryReachesTheWire()
{
    const QString slot = unitSelector("[data-slot=\"2\"] ");
    m_browser.clear(slot + ".text");
    m_browser.type(slot + ".text", "CQ DE QZ TEST");
    m_browser.clear(slot + ".repeat");
    m_browser.type(slot + ".repeat", "45");
    m_browser.click(slot + "button[type=submit]");
    QTRY_VERIFY_WITH_TIMEOUT(m_site.wire().contains("C2 45 CQ DE QZ TEST"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_site.wire().endsWith("K2"), 10000); // read back
    QCOMPARE(m_browser.text(slot + ".text"), QStringLiteral("CQ DE QZ TEST"));
    QCOMPARE(m_browser.text(unitSelector(".error")), QString());
    // The store is confirmed beside the memory, with what the unit holds now.
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.text(slot + ".stored"),
                              QStringLiteral("Stored in memory 2: \"CQ DE QZ TEST\", repeated "
                                             "every 45 s."),
                              5000);
    QVERIFY(m_browser.visible(slot + ".stored"));
    QVERIFY(!m_browser.visible(unitSelector("[data-slot=\"1\"] .stored")));
}

void TestWebPage::refusedMemoryStaysOffTheWire()
{
    const qsizetype before = m_site.wire().size();
    const QString slot = unitSelector("[data-slot=\"3\"] ");
    m_browser.clear(slot + ".repeat");
    m_browser.type(slot + ".repeat", "0");
    m_browser.click(slot + "button[type=submit]");
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(unitSelector(".error")).contains("from 1 to 65535"),
                             10000);
    // In sight where the action was, not below the fold.
    QVERIFY(m_browser
                .run("const r = document.querySelector('.unit .problem').getBoundingClientRect();"
                     "return r.top >= 0 && r.bottom <= window.innerHeight;")
                .toBool());
    shoot("refused");
    QTest::qWait(300);
    QCOMPARE(m_site.wire().size(), before);
}

void TestWebPage::sentTextEchoesOnThePage()
{
    // At a speed and tone of its own (de_DE on the test's side: the page writes them as typed).
    m_browser.type(unitSelector(".send-text"), "TEST");
    m_browser.type(unitSelector(".send-speed"), "25");
    m_browser.type(unitSelector(".send-tone"), "650.5");
    m_browser.click(unitSelector(".send button"));
    QTRY_COMPARE_WITH_TIMEOUT(m_site.wire().last(), QByteArray("R25 TEST"), 10000);
    QCOMPARE(m_site.wire().at(m_site.wire().size() - 2), QByteArray("F650.5"));
    QCOMPARE(m_browser.text(unitSelector(".error")), QString());
    m_browser.clear(unitSelector(".send-speed"));
    m_browser.clear(unitSelector(".send-tone"));
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.text(unitSelector(".echo")).remove(' '),
                              QStringLiteral("TEST"), 30000);
    shoot("echo");
}

void TestWebPage::firmwareWrittenWithProgressAndBackup()
{
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
    const QJsonValue memoriesBefore = m_site.request("GET", "/api/units/65/memories").json();
    QVERIFY(writeFile(m_files.filePath("broken.hex"), "not a firmware image\n"));
    QVERIFY(writeFile(m_files.filePath("new.hex"), toIntelHex(pattern(3000, 2))));
    const qsizetype linesBefore = m_site.wire().size();
    m_browser.run("document.querySelector('.firmware').scrollIntoView();");

    // A file that is no image is refused by the check, with nothing to confirm.
    m_browser.type(unitSelector(".hex"), m_files.filePath("broken.hex"));
    m_browser.click(unitSelector(".check"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unitSelector(".error"))
            .startsWith(
                "firmware file: The firmware file broken.hex is not a valid firmware image"),
        10000);
    QVERIFY(!m_browser.visible(unitSelector(".confirm")));
    // Its message covers none of the form's controls, and it can be dismissed.
    QVERIFY(m_browser.visible(unitSelector(".dismiss")));
    const QString covered =
        m_browser
            .run(R"(
        const box = document.querySelector(arguments[0]).getBoundingClientRect();
        const under = [];
        for (const e of document.querySelectorAll(arguments[1])) {
            const r = e.getBoundingClientRect();
            if (r.width && r.left < box.right && box.left < r.right && r.top < box.bottom &&
                box.top < r.bottom)
                under.push(e.className);
        }
        return under.join(' ');)",
                 {unitSelector(".problem"), unitSelector(".firmware input, .firmware button")})
            .toString();
    QVERIFY2(covered.isEmpty(), qPrintable(covered));
    shoot("firmware-refused");
    m_browser.click(unitSelector(".dismiss"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_browser.visible(unitSelector(".problem")), 5000);
    QCOMPARE(m_browser.text(unitSelector(".error")), QString());

    // A good one: the check names the image, the unit and the backup, and asks.
    m_browser.type(unitSelector(".hex"), m_files.filePath("new.hex"));
    m_browser.click(unitSelector(".check"));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(unitSelector(".confirm")), 10000);
    const QString question = m_browser.text(unitSelector(".firmware-question"));
    QVERIFY2(question.startsWith("new.hex: 3000 bytes for the ") &&
                 question.contains("backed up first as 82100123.bkp") &&
                 question.endsWith("Are You sure ?"),
             qPrintable(question));
    QCOMPARE(m_browser.text(unitSelector(".error")), QString());
    QCOMPARE(m_site.wire().size(), linesBefore); // checked on the server, nothing sent
    m_browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'end'});",
                  {unitSelector(".confirm")});
    shoot("firmware-check");

    // Every progress line the page shows, as it shows it; and what the bar, the stage and the
    // unit's state and keying lines show, looked at every 50 ms.
    m_browser.run(R"(
        window.shownSteps = [];
        const step = document.querySelector(arguments[0]);
        new MutationObserver(() => window.shownSteps.push(step.textContent))
            .observe(step, {childList: true, characterData: true, subtree: true});
        window.looks = [];
        const unit = document.querySelector(arguments[1]);
        const look = () => {
            const now = {bar: unit.querySelector('.progress').value,
                         step: step.textContent,
                         stage: unit.querySelector('.firmware-stage').textContent,
                         state: unit.querySelector('.state-text').textContent.replace(/ for .*/, ''),
                         keying: unit.querySelector('.keying-state').textContent,
                         lamp: getComputedStyle(unit.querySelector('.lamp')).backgroundColor};
            const last = window.looks[window.looks.length - 1];
            if (!last || JSON.stringify(last) !== JSON.stringify(now)) window.looks.push(now);
        };
        window.looking = setInterval(look, 50);)",
                  {unitSelector(".firmware-step"), unitSelector("")});
    m_browser.click(unitSelector(".confirm"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unitSelector(".firmware-result")).startsWith("Written:"), 120000);
    QCOMPARE(m_browser.text(unitSelector(".error")), QString());
    QVERIFY2(m_browser.text(unitSelector(".firmware-result"))
                 .contains("the memories are kept (written back after the update)"),
             qPrintable(m_browser.text(unitSelector(".firmware-result"))));
    const QStringList shown = m_browser.run("return window.shownSteps;").toVariant().toStringList();
    const qsizetype backedUp = shown.indexOf("Backup (read-back): 100 %");
    const qsizetype writing = shown.indexOf(QRegularExpression("^Write: \\d+ %$"));
    QVERIFY2(backedUp >= 0 && writing > backedUp, qPrintable(shown.join(" | ")));
    QCOMPARE(shown.last(), QStringLiteral("Write: 100 %"));
    QTRY_COMPARE_WITH_TIMEOUT(
        m_browser
            .run("return document.querySelector(arguments[0]).value;", {unitSelector(".progress")})
            .toInt(),
        100, 10000);
    const QJsonArray looks =
        m_browser.run("clearInterval(window.looking); return window.looks;").toArray();
    int bar = 0;
    bool updatingShown = false;
    for (const QJsonValue look : looks) {
        const QString seen = QString::fromUtf8(QJsonDocument(look.toObject()).toJson());
        // One bar over the whole run, moving on in small steps and never back.
        QVERIFY2(look["bar"].toInt() >= bar && look["bar"].toInt() <= bar + 10, qPrintable(seen));
        bar = look["bar"].toInt();
        // The backup is told as what it is.
        if (look["step"].toString().startsWith("Backup"))
            QVERIFY2(look["stage"].toString().contains("backup"), qPrintable(seen));
        QVERIFY2(!look["stage"].toString().contains("Erasing"), qPrintable(seen));
        // The unit is busy with its update, never away, from the start of the run to its end.
        if (look["step"].toString().isEmpty())
            continue;
        QVERIFY2(look["state"].toString() != "waiting for the unit", qPrintable(seen));
        QVERIFY2(look["keying"].toString() != "away", qPrintable(seen));
        QVERIFY2(look["lamp"].toString() != "rgb(204, 0, 0)", qPrintable(seen));
        updatingShown = updatingShown || look["state"].toString() == "updating its firmware";
    }
    QVERIFY(updatingShown);

    // The memories the new firmware cleared are back, on the unit and on the page.
    QCOMPARE(m_site.request("GET", "/api/units/65/memories").json(), memoriesBefore);
    for (const QJsonValue memory : memoriesBefore.toArray()) {
        const QString slot =
            unitSelector(QStringLiteral("[data-slot=\"%1\"] ").arg(memory["slot"].toInt()));
        QTRY_COMPARE_WITH_TIMEOUT(m_browser.text(slot + ".text"), memory["text"].toString(), 10000);
    }
    m_browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'end'});",
                  {unitSelector(".firmware-result")});
    shoot("firmware");

    // The backup is offered for download, and what the link gives is the former flash.
    const QString link = unitSelector(".firmware-result a.backup");
    QCOMPARE(
        m_browser.run("return document.querySelector(arguments[0]).download;", {link}).toString(),
        QStringLiteral("82100123.bkp"));
    const QJsonValue downloaded = m_browser.run(
        "return fetch(document.querySelector(arguments[0]).href).then(r => r.text());", {link});
    QCOMPARE(flashOf(downloaded.toString().toLatin1()), m_former);
}

void TestWebPage::unplugShowsWaitingAndBack()
{
    m_site.sim->stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unitSelector(".state-text")).startsWith("waiting for the unit"), 15000);
    QVERIFY(!m_browser
                 .run("return document.querySelector('.unit').classList.contains("
                      "'connected');")
                 .toBool());
    // The screenshot shows what its name says: the unit's state line, in sight.
    m_browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});",
                  {unitSelector(".identity")});
    QVERIFY(m_browser
                .run("const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                     "return r.top >= 0 && r.bottom <= window.innerHeight;",
                     {unitSelector(".state")})
                .toBool());
    shoot("waiting");
    QVERIFY(m_site.startUnit(m_unitArguments));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(unitSelector(".state-text")).startsWith("connected"),
                             20000);
    QTest::qWait(500); // the events after the state's
    QVERIFY(m_browser.text(unitSelector(".identity")).contains(" S/N "));
}

// Another unit is plugged in while the page is open: its memories replace the old unit's on the
// page, the old one's "away" error goes, and while no unit is there the memories cannot be
// edited or stored.
void TestWebPage::anotherUnitOnThePortIsLoadedAfresh()
{
    const QString slot = unitSelector("[data-slot=\"2\"] ");
    const QString before = m_browser.text(slot + ".text");
    m_site.sim->stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unitSelector(".state-text")).startsWith("waiting for the unit"), 15000);
    const auto disabled = [this](const QString &selector) {
        return m_browser.run("return document.querySelector(arguments[0]).disabled;", {selector})
            .toBool();
    };
    QVERIFY(disabled(slot + ".text"));
    QVERIFY(disabled(slot + "button[type=submit]"));
    m_browser.clear(unitSelector(".send-text"));
    m_browser.type(unitSelector(".send-text"), "LOST");
    m_browser.click(unitSelector(".send button"));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(unitSelector(".error")).contains("away"), 10000);

    QVERIFY(m_site.startUnit(m_unitArguments +
                             QStringList{"--serial", "60000", "--memory", "2:30:OTHER UNIT"}));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(unitSelector(".state-text")).startsWith("connected"),
                             20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.text(slot + ".text"), QStringLiteral("OTHER UNIT"), 10000);
    QVERIFY(before != QStringLiteral("OTHER UNIT"));
    QCOMPARE(m_browser.text(slot + ".repeat"), QStringLiteral("30"));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(unitSelector(".identity")).contains("S/N 60000"),
                             10000);
    QCOMPARE(m_browser.text(unitSelector(".error")), QString());
    QVERIFY(!disabled(slot + ".text"));
    m_browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});",
                  {unitSelector(".identity")});
    shoot("another-unit");
}

// The unit comes back with a firmware that never starts: the page lists it as answering only
// its bootloader and offers the recovery, which refuses another model and, with the model and
// the file confirmed, writes it, the flash read back first into a backup offered for download.
void TestWebPage::bootloaderOnlyUnitRecovered()
{
    m_site.sim->stop();
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unitSelector(".state-text")).startsWith("waiting for the unit"), 15000);
    QVERIFY(!m_browser.visible(unitSelector(".recovery")));
    QVERIFY(m_site.startUnit(m_unitArguments + QStringList{"--no-app"}));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unitSelector(".state-text")).startsWith("bootloader only"), 30000);
    QVERIFY(m_browser.visible(unitSelector(".recover-form")));
    QVERIFY(!m_browser.visible(unitSelector(".recover-confirm")));
    m_browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});",
                  {unitSelector(".recovery")});
    shoot("bootloader-only");

    m_browser.type(unitSelector(".recover-model"), "DA20");
    m_browser.type(unitSelector(".recover-hex"), m_files.filePath("new.hex"));
    m_browser.click(unitSelector(".recover-check"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unitSelector(".error")).startsWith("model: firmware is written to a DA10"),
        10000);
    QVERIFY(!m_browser.visible(unitSelector(".recover-confirm")));

    m_browser.clear(unitSelector(".recover-model"));
    m_browser.type(unitSelector(".recover-model"), "DA10");
    m_browser.click(unitSelector(".recover-check"));
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(unitSelector(".recover-confirm")), 10000);
    const QString question = m_browser.text(unitSelector(".recover-question"));
    QVERIFY2(question.startsWith("new.hex: 3000 bytes for the DA10") &&
                 question.endsWith("Are You sure ?"),
             qPrintable(question));
    m_browser.click(unitSelector(".recover-confirm"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser.text(unitSelector(".recover-result")).startsWith("Recovered: DA10 S/N "), 120000);
    QCOMPARE(m_browser.text(unitSelector(".error")), QString());
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.text(unitSelector(".state-text")).startsWith("connected"),
                             10000);
    QVERIFY(!m_browser.visible(unitSelector(".recover-form")));
    m_browser.run("document.querySelector(arguments[0]).scrollIntoView({block: 'start'});",
                  {unitSelector(".recovery")});
    shoot("recovered");

    const QString link = unitSelector(".recover-result a.backup");
    const QString backup =
        m_browser.run("return document.querySelector(arguments[0]).download;", {link}).toString();
    QVERIFY2(backup.startsWith("8210-recovery-"), qPrintable(backup));
    const QJsonValue downloaded = m_browser.run(
        "return fetch(document.querySelector(arguments[0]).href).then(r => r.text());", {link});
    QCOMPARE(flashOf(downloaded.toString().toLatin1()), m_former);
}

// A token made on the server is listed by its id after a reload; its Revoke button removes it
// and the token is refused from then on, while the other stays.
void TestWebPage::tokenRevokedOnThePage()
{
    QByteArray token;
    QCOMPARE(m_site.run({"--new-token"}, {}, &token), QProcess::NormalExit);
    token = token.trimmed();
    const QString id = QString::fromLatin1(
        QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex().left(12));
    m_browser.run("location.reload();");
    const QString item = QStringLiteral("#tokens li[data-id=\"%1\"]").arg(id);
    QTRY_VERIFY_WITH_TIMEOUT(m_browser.visible(item), 10000);
    shoot("tokens");
    QVERIFY(!m_browser.text("#tokens").contains(QString::fromLatin1(token)));
    m_browser.click(item + " .revoke");
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_browser.run("return !!document.querySelector(arguments[0]);", {item}).toBool(), 10000);
    QCOMPARE(
        m_site.request("GET", "/api/units", {}, {"Authorization: Bearer " + token}, false).status,
        401);
    QCOMPARE(m_site.request("GET", "/api/units").status, 200);
}

void TestWebPage::phoneScreenCutsNothingOff()
{
    // The page's icon, under the name it gives and the one browsers ask for unasked.
    for (const QString &icon : {QStringLiteral("document.querySelector('link[rel=icon]').href"),
                                QStringLiteral("'/favicon.ico'")}) {
        const QJsonValue type = m_browser.run(
            QStringLiteral("return fetch(%1).then(r => r.ok ? r.headers.get('Content-Type') : "
                           "String(r.status));")
                .arg(icon));
        QCOMPARE(type.toString(), QStringLiteral("image/svg+xml"));
    }

    m_browser.setViewport(390, 844);
    QTRY_COMPARE_WITH_TIMEOUT(m_browser.run("return window.innerWidth;").toInt(), 390, 5000);
    const QString cut = m_browser.cutOff();
    shoot("phone");
    m_browser.run("document.querySelector('.firmware').scrollIntoView();");
    shoot("phone-firmware");
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

QTEST_MAIN(TestWebPage)
#include "tst_webpage.moc"
