// SPDX-License-Identifier: GPL-3.0-or-later
// A firmware update through vesk-web with the real avrdude against qzsim's bootloader: the
// check without confirmation touches nothing; with it, backup and write run with their progress
// on the WebSocket up to 100 %, the memories that the new firmware cleared are written back,
// and the backup can be downloaded.
#include "hexfixture.h"
#include "webserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QWebSocket>

using namespace vesk;
using namespace vesk::test;

class TestWebFirmware : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void checkedThenWrittenWithMemoriesKept();
    void anotherUnitIsServedDuringARun();
    void anAnswerNamesOnlyTheFilesWritten_data();
    void anAnswerNamesOnlyTheFilesWritten();
};

namespace {

// Posts image for a confirmed write and waits for the answer of the whole run.
HttpReply confirmedWrite(const WebSite &site, const QByteArray &image)
{
    QTcpSocket socket;
    if (!site.send(socket, "POST", "/api/units/65/firmware?confirm=yes", image))
        return {};
    (void)QTest::qWaitFor(
        [&] {
            return socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState;
        },
        120000);
    return readReply(socket);
}

} // namespace

void TestWebFirmware::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German));
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed (scripts/install-deps.sh installs it)");
}

void TestWebFirmware::checkedThenWrittenWithMemoriesKept()
{
    WebSite site;
    const QByteArray former = pattern(32 * 1024, 1);
    const QByteArray firmware = pattern(3000, 2);
    QTemporaryDir files;
    QVERIFY(writeFile(files.filePath("former.hex"), toIntelHex(former)));
    QVERIFY(site.start({"--flash", files.filePath("former.hex"), "--flash-out",
                        files.filePath("after.hex"), "--clear-memories-on-write",
                        // the bootloader's window must be over before the application starts
                        "--boot-ms", "800"}));
    const QJsonValue memoriesBefore = site.request("GET", "/api/units/65/memories").json();
    const qsizetype linesBefore = site.wire().size();

    const HttpReply checked = site.request("POST", "/api/units/65/firmware", toIntelHex(firmware));
    QCOMPARE(checked.status, 200);
    QCOMPARE(checked.json()["bytes"].toInt(), 3000);
    QCOMPARE(checked.json()["backup"].toString(), QStringLiteral("82100123.bkp"));
    QTest::qWait(300);
    QCOMPARE(site.wire().size(), linesBefore); // the check alone sends nothing

    QWebSocket events;
    QList<QPair<QString, int>> progress;
    connect(&events, &QWebSocket::textMessageReceived, this, [&](const QString &message) {
        const QJsonObject event = QJsonDocument::fromJson(message.toUtf8()).object();
        if (event["event"] == "firmware" && event.contains("percent"))
            progress.append({event["step"].toString(), event["percent"].toInt()});
    });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
    request.setRawHeader("Authorization", "Bearer " + site.token);
    events.open(request);
    QTRY_COMPARE_WITH_TIMEOUT(events.state(), QAbstractSocket::ConnectedState, 5000);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, site.port);
    QVERIFY(socket.waitForConnected(5000));
    const QByteArray hex = toIntelHex(firmware);
    socket.write("POST /api/units/65/firmware?confirm=yes HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Authorization: Bearer " +
                 site.token + "\r\nContent-Length: " + QByteArray::number(hex.size()) + "\r\n\r\n" +
                 hex);
    // Events are handled meanwhile: the progress arrives on the WebSocket as the run goes.
    QTRY_VERIFY_WITH_TIMEOUT(
        socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState, 120000);
    const HttpReply written = readReply(socket);
    QVERIFY2(written.status == 200, written.body + site.log());
    const QJsonObject result = written.json().toObject();
    QCOMPARE(result["memories_restored"].toString(), QStringLiteral("yes"));
    QCOMPARE(result["backup"].toString(), QStringLiteral("82100123.bkp"));
    QCOMPARE(result["firmware_before"].toString(), QStringLiteral("1.23"));

    QVERIFY(progress.contains({QStringLiteral("read-back"), 100}));
    QCOMPARE(progress.last(), (QPair<QString, int>{QStringLiteral("write"), 100}));
    QCOMPARE(site.request("GET", "/api/units/65/memories").json(), memoriesBefore);
    QCOMPARE(site.request("GET", "/api/units").json()[0]["state"].toString(), "connected");

    const HttpReply backup = site.request("GET", "/api/units/65/backups/82100123.bkp");
    QCOMPARE(backup.status, 200);
    QCOMPARE(flashOf(backup.body), former);
    QVERIFY(site.log().contains("firmware write (3000 bytes)"));
}

void TestWebFirmware::anotherUnitIsServedDuringARun()
{
    // Unit 65 gets new firmware while unit 66 is asked for its memories: the run starts while
    // that request waits for the unit's replies. Unit 66 must go on answering during the run.
    QzSim other;
    QTemporaryDir files;
    QVERIFY(other.start({"--link", files.filePath("other"), "--boot-ms", "200"}));
    QVERIFY(writeFile(files.filePath("former.hex"), toIntelHex(pattern(32 * 1024, 1))));
    WebSite site;
    QVERIFY(site.start({"--flash", files.filePath("former.hex"), "--boot-ms", "800"},
                       {"--device", files.filePath("other")}));
    QCOMPARE(site.request("GET", "/api/units").json()[1]["state"].toString(), "connected");

    QWebSocket events;
    int readBack = -1;
    connect(&events, &QWebSocket::textMessageReceived, this, [&](const QString &message) {
        const QJsonObject event = QJsonDocument::fromJson(message.toUtf8()).object();
        if (event["event"] == "firmware" && event["step"] == "read-back")
            readBack = event["percent"].toInt();
    });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
    request.setRawHeader("Authorization", "Bearer " + site.token);
    events.open(request);
    QTRY_COMPARE_WITH_TIMEOUT(events.state(), QAbstractSocket::ConnectedState, 5000);

    QTcpSocket memories, run;
    QVERIFY(site.send(memories, "GET", "/api/units/66/memories"));
    QVERIFY(
        site.send(run, "POST", "/api/units/65/firmware?confirm=yes", toIntelHex(pattern(3000, 2))));
    QTRY_VERIFY_WITH_TIMEOUT(readBack >= 0, 30000);

    const HttpReply first = readReply(memories);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.json().toArray().size(), 4);
    const HttpReply info = site.request("GET", "/api/units/66");
    QCOMPARE(info.status, 200);
    const HttpReply stored =
        site.request("PUT", "/api/units/66/memories/2", R"({"text": "QRL", "repeat": 9})");
    QCOMPARE(stored.status, 200);
    // All of it while the run still went on.
    QVERIFY(!run.waitForReadyRead(10));
    QCOMPARE(site.request("GET", "/api/units/65/memories").status, 409);

    QTRY_VERIFY_WITH_TIMEOUT(run.bytesAvailable() > 0, 120000);
    QCOMPARE(readReply(run).status, 200);
}

// A run that ends early names only the files it wrote, and each of them can be downloaded: with
// no programmer to be found nothing is written; a unit gone the moment its port is handed over
// leaves only the memories saved before, and the answer says that the unit is not back.
void TestWebFirmware::anAnswerNamesOnlyTheFilesWritten_data()
{
    QTest::addColumn<QStringList>("simArguments");
    QTest::addColumn<bool>("programmerOnPath");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error"); // in part
    QTest::addColumn<QStringList>("files");
    QTest::newRow("no programmer")
        << QStringList() << false << 409 << QStringLiteral("avrdude") << QStringList();
    QTest::newRow("unit gone at the hand-over")
        << QStringList{"--unplug-at-close"} << true << 502
        << QStringLiteral("; the unit is not back on ") << QStringList{"memories"};
}

void TestWebFirmware::anAnswerNamesOnlyTheFilesWritten()
{
    QFETCH(QStringList, simArguments);
    QFETCH(bool, programmerOnPath);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QStringList, files);
    WebSite site;
    if (!programmerOnPath) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"), site.root.filePath(QStringLiteral("empty")));
        site.server.setProcessEnvironment(environment);
    }
    QVERIFY(site.start(simArguments));

    const HttpReply reply = confirmedWrite(site, toIntelHex(pattern(3000, 2)));
    QVERIFY2(reply.status == status, reply.body + site.log());
    QVERIFY2(reply.error().contains(error), reply.body.constData());
    const QJsonObject body = reply.json().toObject();
    for (const char *name : {"backup", "old_backup", "memories"}) {
        QCOMPARE(body.contains(QLatin1String(name)), files.contains(QLatin1String(name)));
        if (body.contains(QLatin1String(name))) {
            const QByteArray file = body[QLatin1String(name)].toString().toLatin1();
            QCOMPARE(site.request("GET", "/api/units/65/backups/" + file).status, 200);
        }
    }
}

QTEST_MAIN(TestWebFirmware)
#include "tst_webfirmware.moc"
