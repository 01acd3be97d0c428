// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web when a firmware run meets trouble, with the real avrdude against qzsim: the unit
// unplugged in the middle of the write, a run that starts while another unit's reconnect waits
// for that unit's identification, and a unit that only answers its bootloader.
#include "hexfixture.h"
#include "webserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QWebSocket>

using namespace vesk;
using namespace vesk::test;

class TestWebRecovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void unplugDuringTheWrite();
    void runWaitsForAnotherUnitsReconnect();
    void recoverAUnitWithoutFirmware();
    void bootloaderOnlyIsListedAndRefusalsSendNothing();
};

namespace {

// The server's events, as the page receives them.
struct Events {
    QWebSocket socket;
    QList<QJsonObject> received;

    bool open(const WebSite &site)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            received.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        QNetworkRequest request(
            QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
        request.setRawHeader("Authorization", "Bearer " + site.token);
        socket.open(request);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState; },
                               5000);
    }

    // The percentages of the firmware step named.
    QList<int> percents(const QString &step) const
    {
        QList<int> list;
        for (const QJsonObject &event : received)
            if (event["event"] == "firmware" && event["step"] == step)
                list.append(event["percent"].toInt());
        return list;
    }
};

QString stateOf(const WebSite &site, int index)
{
    return site.request("GET", "/api/units").json()[index]["state"].toString();
}

} // namespace

void TestWebRecovery::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

// The programmer is ended at once, the request answers with what happened and the way back,
// and the backup read before the write can still be downloaded.
void TestWebRecovery::unplugDuringTheWrite()
{
    WebSite site;
    const QByteArray former = pattern(32 * 1024, 1);
    QTemporaryDir files;
    QVERIFY(writeFile(files.filePath("former.hex"), toIntelHex(former)));
    QVERIFY(
        site.start({"--flash", files.filePath("former.hex"), "--realtime", "--boot-ms", "800"}));
    Events events;
    QVERIFY(events.open(site));

    QTcpSocket run;
    QVERIFY(site.send(run, "POST", "/api/units/65/firmware?confirm=yes",
                      toIntelHex(pattern(30000, 2))));
    QVERIFY(QTest::qWaitFor([&] { return !events.percents("write").isEmpty(); }, 120000));
    QTest::qWait(1000);
    QElapsedTimer clock;
    clock.start();
    site.sim->stop();
    const HttpReply reply = readReply(run, 60000);
    qInfo("from unplug to vesk-web's answer: %lld ms", clock.elapsed());
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(reply.status, 502);
    QVERIFY2(reply.error().contains("went away while the programmer was writing"),
             qPrintable(reply.error()));
    QVERIFY2(reply.error().contains("vesk-cli firmware recover"), qPrintable(reply.error()));
    QVERIFY(!events.percents("write").contains(100));
    const HttpReply backup = site.request("GET", "/api/units/65/backups/82100123.bkp");
    QCOMPARE(backup.status, 200);
    QCOMPARE(flashOf(backup.body), former);
}

// Unit 66 comes back while unit 65's firmware is asked for: the run waits until 66's attempt
// has ended, so that attempt is not held inside the run's waits for the whole run.
void TestWebRecovery::runWaitsForAnotherUnitsReconnect()
{
    QTemporaryDir files;
    auto other = std::make_unique<QzSim>();
    QVERIFY(other->start({"--link", files.filePath("other"), "--boot-ms", "200"}));
    WebSite site;
    // At the line's real rate the run lasts well beyond the reconnect.
    QVERIFY(site.start({"--realtime", "--boot-ms", "800"}, {"--device", files.filePath("other")}));
    QCOMPARE(stateOf(site, 1), "connected");

    other->stop();
    QVERIFY(QTest::qWaitFor([&] { return stateOf(site, 1) == "waiting"; }, 15000));
    other = std::make_unique<QzSim>();
    QVERIFY(other->start({"--link", files.filePath("other"), "--boot-ms", "2000"}));
    // The reconnect attempt has opened the port and waits for the identification.
    QVERIFY(other->waitFor(
        [](const QzSim &sim) {
            for (const QzSim::Record &record : sim.events())
                if (record.bytes.startsWith("open"))
                    return true;
            return false;
        },
        15000));
    QTcpSocket run;
    QVERIFY(
        site.send(run, "POST", "/api/units/65/firmware?confirm=yes", toIntelHex(pattern(3000, 2))));
    QVERIFY(QTest::qWaitFor([&] { return stateOf(site, 1) == "connected"; }, 30000));
    // Unit 66 was back while unit 65's run still went on.
    QCOMPARE(run.bytesAvailable(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(run.bytesAvailable() > 0, 120000);
    QCOMPARE(readReply(run).status, 200);
}

// A unit whose firmware never starts stays waiting; the recovery writes it through the
// bootloader, after a read-back into a new file that can be downloaded, and the unit is back.
void TestWebRecovery::recoverAUnitWithoutFirmware()
{
    WebSite site;
    const QByteArray former = pattern(32 * 1024, 1);
    QTemporaryDir files;
    QVERIFY(writeFile(files.filePath("former.hex"), toIntelHex(former)));
    QVERIFY(site.start({"--flash", files.filePath("former.hex"), "--no-app", "--boot-ms", "800"}));
    QCOMPARE(stateOf(site, 0), "waiting");
    const QByteArray image = toIntelHex(pattern(3000, 2));
    const QByteArray path = "/api/units/65/firmware?recover=yes";

    QCOMPARE(site.request("POST", path + "&model=DA20&confirm=yes", image).status, 400);
    const HttpReply checked = site.request("POST", path + "&model=DA10", image);
    QCOMPARE(checked.status, 200);
    QCOMPARE(checked.json()["checked"].toBool(), true);
    QCOMPARE(checked.json()["bytes"].toInt(), 3000);

    QTcpSocket run;
    QVERIFY(site.send(run, "POST", path + "&model=DA10&confirm=yes", image));
    QTRY_VERIFY_WITH_TIMEOUT(run.bytesAvailable() > 0, 120000);
    const HttpReply recovered = readReply(run);
    QVERIFY2(recovered.status == 200, recovered.body + site.log());
    QCOMPARE(recovered.json()["model"].toString(), "DA10");
    QCOMPARE(recovered.json()["serial"].toString(), "50731");
    const QString backup = recovered.json()["backup"].toString();
    QVERIFY2(backup.startsWith("8210-recovery-"), qPrintable(backup));
    QCOMPARE(stateOf(site, 0), "connected");
    const HttpReply download = site.request("GET", "/api/units/65/backups/" + backup.toLatin1());
    QCOMPARE(download.status, 200);
    QCOMPARE(flashOf(download.body), former);
    // Once the unit identifies itself, the recovery is refused: the update keeps its memories.
    QCOMPARE(site.request("POST", path + "&model=DA10&confirm=yes", image).status, 409);
}

// The server looks at the silent port with the programmer, lists the unit as answering only its
// bootloader and tells the page; recoveries refused on the way send nothing to the unit.
void TestWebRecovery::bootloaderOnlyIsListedAndRefusalsSendNothing()
{
    WebSite site;
    const QByteArray former = pattern(32 * 1024, 1);
    QTemporaryDir files;
    QVERIFY(writeFile(files.filePath("former.hex"), toIntelHex(former)));
    QVERIFY(site.start({"--flash", files.filePath("former.hex"), "--no-app", "--boot-ms", "800",
                        "--flash-out", files.filePath("after.hex")}));
    Events events;
    QVERIFY(events.open(site));
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        site.request("GET", "/api/units").json()[0]["bootloader_only"].toBool(), 30000);
    qInfo("from the server's start to the unit listed as bootloader only: %lld ms",
          clock.elapsed());
    QCOMPARE(stateOf(site, 0), "waiting");
    // The page hears of it as well.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(events.received.cbegin(), events.received.cend(),
                                         [](const auto &event) {
                                             return event["event"] == "unit" &&
                                                    event["bootloader_only"].toBool();
                                         }),
                             5000);
    QVERIFY2(site.log().contains("bootloader answers"), site.log());

    const QByteArray image = toIntelHex(pattern(3000, 2));
    const QByteArray path = "/api/units/65/firmware?recover=yes";
    const qsizetype received = site.sim->received().size();
    const struct {
        QByteArray query;
        bool withToken;
        int status;
    } refusals[] = {{"&model=DA10", true, 200}, // checked only: no confirmation
                    {"&model=DA20&confirm=yes", true, 400},
                    {"&model=&confirm=yes", true, 400},
                    {"&model=DA10&confirm=yes", false, 401}};
    for (const auto &refusal : refusals) {
        const HttpReply reply =
            site.request("POST", path + refusal.query, image, {}, refusal.withToken);
        QVERIFY2(reply.status == refusal.status, refusal.query + ' ' + reply.body);
    }
    QTest::qWait(2000);
    QCOMPARE(site.sim->received().size(), received);
    // Still offered: nothing was tried on the unit.
    QVERIFY(site.request("GET", "/api/units").json()[0]["bootloader_only"].toBool());
    site.sim->stop();
    QCOMPARE(flashOf(readFile(files.filePath("after.hex"))), former);
}

QTEST_MAIN(TestWebRecovery)
#include "tst_webrecovery.moc"
