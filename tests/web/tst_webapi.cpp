// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web's API against qzsim through the real QSerialPort: each action's lines on the wire
// exactly, bad input refused with vesk-cli's messages and nothing sent, two clients at once,
// and a unit unplugged and plugged in again as the WebSocket's events tell it.
#include "webserver.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkRequest>
#include <QWebSocket>

namespace {

// The parameters, then the memories for the keying watch.
const QList<QByteArray> StartUp{"L", "M", "N", "O", "J1", "K1", "J2", "K2", "J3", "K3", "J4", "K4"};

// The unit's part of the wire once the start-up read is past.
QList<QByteArray> actionWire(const WebSite &site)
{
    // Drops the twelve start-up lines by their number, not their content, so it is right only once
    // that read is complete. A shorter wire gives an empty list.
    return site.wire().mid(StartUp.size());
}

} // namespace

// Nearly every test starts a server and a simulated unit of its own in a WebSite, so the wire
// begins with StartUp and no test sees another's lines.
class TestWebApi : public QObject {
    Q_OBJECT
private slots:
    // German writes a decimal comma. Under this default any number formatted by locale in the
    // test's own process would show as 650,5 instead of 650.5.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German)); }
    void actions_data();
    void actions();
    void badInputIsRefusedBeforeTheWire_data();
    void badInputIsRefusedBeforeTheWire();
    void unitsAndInfoUseTheKeysOfTheCommandLine();
    void twoClientsAtOnce();
    void unplugAndReplugAreEvents();
    void unitPluggedInAfterTheStartIsFound();
    void relativeDevicePathFromTheCurrentFolder_data();
    void relativeDevicePathFromTheCurrentFolder();
    void theLogTellsWhatHappenedToTheUnit();
    void waitingLineNamesTheDeviceAndWhy_data();
    void waitingLineNamesTheDeviceAndWhy();
    void newTokenNamesItsFolder();
    void answersWithoutServing_data();
    void answersWithoutServing();
};

// Each row gives a request, the exact lines it may put on the wire after the start-up read, and
// the whole JSON answer. Order counts in the wire list.
void TestWebApi::actions_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<QByteArray>>("wire");
    QTest::addColumn<QJsonObject>("answer");
    // With text and interval both given nothing has to be read first: the store goes out, then J2
    // and K2 read the memory back.
    QTest::newRow("store memory 2 and read it back")
        << QByteArray("PUT") << QByteArray("/api/units/65/memories/2")
        << QByteArray(R"({"text": "CQ DE QZ", "repeat": 30})")
        << QList<QByteArray>{"C2 30 CQ DE QZ", "J2", "K2"}
        << QJsonObject{{"slot", 2}, {"text", "CQ DE QZ"}, {"repeat", 30}};
    // The store line always carries an interval, so J3 and K3 first fetch the one in the unit. It
    // is 120, hence "C3 120 QRV", and the same two lines then read the result back.
    QTest::newRow("store without repeat keeps the interval")
        << QByteArray("PUT") << QByteArray("/api/units/65/memories/3")
        << QByteArray(R"({"text": "QRV"})")
        << QList<QByteArray>{"J3", "K3", "C3 120 QRV", "J3", "K3"}
        << QJsonObject{{"slot", 3}, {"text", "QRV"}, {"repeat", 120}};
    // The reads go before P1. The memory's text read with them is what the answer names as being
    // played.
    QTest::newRow("play") << QByteArray("POST") << QByteArray("/api/units/65/play/1")
                          << QByteArray("{}") << QList<QByteArray>{"J1", "O", "P1"}
                          << QJsonObject{{"slot", 1}, {"text", "VVV DE QZ BEACON"}};
    // The tone is given as the string "700" and accepted as a number; the answer has it as 700.
    // F700 must precede the text, or the text would start on the old tone.
    QTest::newRow("send with speed and tone")
        << QByteArray("POST") << QByteArray("/api/units/65/send")
        << QByteArray(R"({"text": "VVV", "speed": 25, "tone": "700"})")
        << QList<QByteArray>{"F700", "R25 VVV"}
        << QJsonObject{{"text", "VVV"}, {"speed", 25}, {"tone", 700}};
    // Neither speed nor tone is given, so both are read from the unit first (M, O) and then sent
    // out in full as F800 and R20, as if the client had named them.
    QTest::newRow("send with the unit's own")
        << QByteArray("POST") << QByteArray("/api/units/65/send") << QByteArray(R"({"text": "E"})")
        << QList<QByteArray>{"M", "O", "F800", "R20 E"}
        << QJsonObject{{"text", "E"}, {"speed", 20}, {"tone", 800}};
    // The two settings are changed by neighbouring lines, H1 and G3, with one Q after both. The
    // four parameters are read before the change and again after it, and the answer comes from the
    // unit's state after it.
    QTest::newRow("output mode and direction go together")
        << QByteArray("PUT") << QByteArray("/api/units/65/config")
        << QByteArray(R"({"output_mode": 3, "reverse": true})")
        << QList<QByteArray>{"L", "M", "N", "O", "H1", "G3", "Q", "L", "M", "N", "O"}
        << QJsonObject{{"output_mode", 3}, {"reverse", true}, {"tone", 800}};
    // A tone by itself needs no read beforehand, so the wire starts with F650.5, written with a
    // point.
    QTest::newRow("tone alone") << QByteArray("PUT") << QByteArray("/api/units/65/config")
                                << QByteArray(R"({"tone": 650.5})")
                                << QList<QByteArray>{"F650.5", "L", "M", "N", "O"}
                                // the unit's own read-back: it keeps whole hertz
                                << QJsonObject{
                                       {"output_mode", 1}, {"reverse", false}, {"tone", 651}};
}

void TestWebApi::actions()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QList<QByteArray>, wire);
    QFETCH(QJsonObject, answer);
    WebSite site;
    QVERIFY(site.start());
    const HttpReply reply = site.request(method, path, body);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().toObject(), answer);
    // The reply and the simulator's record come by different ways, so the wire is waited for until
    // it has at least the expected number of lines. The pause and the exact comparison after it
    // then catch any line too many.
    QVERIFY(
        site.sim->waitFor([&](const QzSim &) { return actionWire(site).size() >= wire.size(); }));
    QTest::qWait(300); // nothing more follows
    QCOMPARE(actionWire(site), wire);
    QVERIFY(site.log().contains("vesk-web: token@127.0.0.1 /"));
}

// Each row holds one mistake and the exact message for it. The values sit right at the bounds
// where there is one: repeat 0 below 1, 61 characters over 60, memory 5 over 4. An empty error
// marks a message whose wording is checked only by its start.
void TestWebApi::badInputIsRefusedBeforeTheWire_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    const QByteArray put = "PUT", post = "POST";
    const QByteArray memory = "/api/units/65/memories/2";
    QTest::newRow("repeat 0") << put << memory << QByteArray(R"({"text":"A","repeat":0})") << 400
                              << "repeat interval 0 is out of range: it must be whole seconds "
                                 "from 1 to 65535";
    QTest::newRow("repeat fraction")
        << put << memory << QByteArray(R"({"text":"A","repeat":1.5})") << 400
        << "repeat interval \"1.5\" is not a whole number: it must be whole seconds from 1 to "
           "65535";
    QTest::newRow("text too long")
        << put << memory << (R"({"text":")" + QByteArray(61, 'E') + R"("})") << 400
        << "message \"" + QString(61, u'E') + "\" has 61 characters: it must have at most 60";
    QTest::newRow("text missing") << put << memory << QByteArray(R"({"repeat":5})") << 400
                                  << "text is missing";
    QTest::newRow("memory 5") << put << QByteArray("/api/units/65/memories/5")
                              << QByteArray(R"({"text":"A"})") << 400
                              << "memory 5 is out of range: it must be 1 to 4";
    QTest::newRow("play 0") << post << QByteArray("/api/units/65/play/0") << QByteArray("{}") << 400
                            << "memory 0 is out of range: it must be 1 to 4";
    // 50 is itself refused, because the bound is exclusive: the tone must be above 50.
    QTest::newRow("tone 50")
        << post << QByteArray("/api/units/65/send") << QByteArray(R"({"text":"A","tone":50})")
        << 400 << "tone frequency 50 is out of range: it must be above 50 and below 10000 Hz";
    // A string is taken for a number only if it reads as one: "700" passes as a tone in
    // actions_data, "fast" does not pass as a speed.
    QTest::newRow("speed text") << post << QByteArray("/api/units/65/send")
                                << QByteArray(R"({"text":"A","speed":"fast"})") << 400
                                << "speed \"fast\" is not a number: it must be above 0 and below "
                                   "3000";
    QTest::newRow("empty send") << post << QByteArray("/api/units/65/send")
                                << QByteArray(R"({"text":""})") << 400 << "send: the text is empty";
    QTest::newRow("output mode 6")
        << put << QByteArray("/api/units/65/config") << QByteArray(R"({"output_mode":6})") << 400
        << "output mode 6 is out of range: it must be 1 to 5";
    // An empty object is valid JSON but asks for nothing, and is refused instead of being answered
    // with 200.
    QTest::newRow("no setting") << put << QByteArray("/api/units/65/config") << QByteArray("{}")
                                << 400 << "config: give output_mode, reverse or tone";
    QTest::newRow("not JSON") << post << QByteArray("/api/units/65/send") << QByteArray("text=A")
                              << 400 << "the body must be one JSON object";
    QTest::newRow("memory file")
        << put << QByteArray("/api/units/65/memory-file")
        << QByteArray("VESK memory file 1\ntone 20\n") << 400
        << "memory file: line 2: tone frequency 20 is out of range: it must be "
           "above 50 and below 10000 Hz";
    // The path already carries confirm=yes, so what is left to refuse is the content of the file.
    QTest::newRow("firmware not HEX") << post << QByteArray("/api/units/65/firmware?confirm=yes")
                                      << QByteArray("not a hex file") << 400 << "";
    // The body is good and the site's unit is on port 65, so only the port number can be the
    // reason for 404.
    QTest::newRow("no such unit") << post << QByteArray("/api/units/3/send")
                                  << QByteArray(R"({"text":"A"})") << 404 << "no unit 3";
}

void TestWebApi::badInputIsRefusedBeforeTheWire()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, error);
    WebSite site;
    QVERIFY(site.start());
    const HttpReply reply = site.request(method, path, body);
    QCOMPARE(reply.status, status);
    if (error.isEmpty())
        QVERIFY2(reply.error().startsWith("firmware file: "), qPrintable(reply.error()));
    else
        QCOMPARE(reply.error(), error);
    // A line sent in spite of the refusal may arrive a little after the reply. Without the pause
    // the comparison could pass too early.
    QTest::qWait(300);
    QCOMPARE(site.wire(), StartUp);
}

void TestWebApi::unitsAndInfoUseTheKeysOfTheCommandLine()
{
    WebSite site;
    QVERIFY(site.start());
    const HttpReply units = site.request("GET", "/api/units");
    QCOMPARE(units.status, 200);
    QJsonObject unit = units.json().toArray().first().toObject();
    // "since" changes from run to run, so it cannot be compared with a fixed value. The keying
    // state is compared further down instead.
    unit.remove("since");
    unit.remove("keying");
    // The on-air keys, which the spots' tests look at.
    for (const char *key : {"on_air", "on_air_since", "last_heard", "best_snr_hour", "beacon_call",
                            "call_source", "unheard_after", "spot_feed"})
        unit.remove(QLatin1String(key));
    // The whole object is compared, so a key added to the API fails here until it is named in this
    // list or removed above.
    QCOMPARE(unit, (QJsonObject{{"port", 65},
                                {"name", site.unitLink},
                                {"state", "connected"},
                                {"model", "DA10"},
                                {"serial", "50731"},
                                {"firmware", "1.23"}}));
    // Counted after the list request, so the lines compared below belong to the single unit's
    // request alone.
    const qsizetype linesBefore = site.wire().size();
    const HttpReply info = site.request("GET", "/api/units/65");
    QCOMPARE(info.status, 200);
    // What the connection holds is served as it is: only tone and speed are asked for.
    QTest::qWait(300);
    QCOMPARE(site.wire().mid(linesBefore), (QList<QByteArray>{"M", "O"}));
    // A send with its own tone leaves the unit on it.
    QCOMPARE(site.request("POST", "/api/units/65/send", R"({"text": "E", "tone": 700})").status,
             200);
    // The tone is asked of the unit anew for each request, so it follows the send just made and
    // shows 700.
    QCOMPARE(site.request("GET", "/api/units/65").json()["tone"].toDouble(), 700.0);
    // These are the keys of the reply taken before the send. QJsonObject gives its keys in sorted
    // order, so the expected list must be alphabetical too.
    QStringList keys = info.json().toObject().keys();
    QCOMPARE(keys, (QStringList{"device", "firmware", "folders", "keying", "model", "on_air",
                                "output_mode", "port", "reverse", "serial", "speed", "tone"}));
    // The unit named as GET /api/units names it, its keying as there.
    QCOMPARE(info.json()["port"], QJsonValue(65));
    QCOMPARE(info.json()["device"].toString(), site.unitLink);
    // Both replies were taken shortly after one another, before the send, so their keying states
    // can be compared.
    QCOMPARE(info.json()["keying"]["state"], units.json()[0]["keying"]["state"]);
    // The array counts from 0: element 3 is slot 4.
    const HttpReply memories = site.request("GET", "/api/units/65/memories");
    QCOMPARE(memories.json().toArray().at(3).toObject(),
             (QJsonObject{{"slot", 4}, {"text", "TEST 73"}, {"repeat", 300}}));
}

// Two stores that arrive together must reach the unit one after the other, each with its
// read-back, because an answer on the wire does not say whose question it belongs to.
void TestWebApi::twoClientsAtOnce()
{
    WebSite site;
    QVERIFY(site.start());
    // Both requests are on their way before either is answered.
    QTcpSocket first, second;
    // Both connections stand before either request is written. Plain sockets are used since
    // WebSite::request returns a finished reply and could not leave one request open while the
    // next goes out.
    for (QTcpSocket *socket : {&first, &second}) {
        socket->connectToHost(QHostAddress::LocalHost, site.port);
        QVERIFY(socket->waitForConnected(5000));
    }
    // Writes a complete request by hand. Content-Length is taken from the finished body, so the
    // text may be of any length.
    const auto put = [&](QTcpSocket &socket, int slot, const QByteArray &text) {
        const QByteArray body = R"({"text":")" + text + R"(","repeat":10})";
        socket.write("PUT /api/units/65/memories/" + QByteArray::number(slot) +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + site.token +
                     "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Pushes the bytes out now; otherwise they would stay in the socket's buffer until the
        // event loop or a wait function runs.
        socket.flush();
    };
    put(first, 1, "FIRST");
    put(second, 4, "SECOND");
    QCOMPARE(readReply(first).status, 200);
    QCOMPARE(readReply(second).status, 200);
    // The three lines of the first store stay together, then come those of the second. Mixed
    // groups, such as C1, C4, J1, would fail.
    QCOMPARE(actionWire(site),
             (QList<QByteArray>{"C1 10 FIRST", "J1", "K1", "C4 10 SECOND", "J4", "K4"}));
}

void TestWebApi::unplugAndReplugAreEvents()
{
    WebSite site;
    // The simulator pulls its own plug after 2.5 s. The WebSocket has to be open by then, or the
    // "waiting" event would pass before anyone listens.
    QVERIFY(site.start({"--unplug-after", "2500"}));
    QWebSocket events;
    QStringList states;
    // Connected before open(), so the first message cannot be missed. Events of other kinds are
    // passed over and only the order of states is kept.
    connect(&events, &QWebSocket::textMessageReceived, this, [&](const QString &message) {
        const QJsonObject event = QJsonDocument::fromJson(message.toUtf8()).object();
        if (event["event"] == "state")
            states << event["state"].toString();
    });
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(site.port)));
    request.setRawHeader("Authorization", "Bearer " + site.token);
    events.open(request);
    QTRY_COMPARE_WITH_TIMEOUT(events.state(), QAbstractSocket::ConnectedState, 5000);
    // The whole list is compared, so a second "waiting" or a "connected" in between would fail as
    // well.
    QTRY_COMPARE_WITH_TIMEOUT(states, QStringList{"waiting"}, 10000);

    const HttpReply away = site.request("POST", "/api/units/65/play/1", "{}");
    // A command for an absent unit is refused at once with 409; it is not kept for the unit's
    // return.
    QCOMPARE(away.status, 409);
    QCOMPARE(away.error(),
             QStringLiteral("%1: the unit is away; nothing was sent").arg(site.unitLink));
    QCOMPARE(site.request("GET", "/api/units").json()[0]["state"].toString(), "waiting");

    // The first simulator must have ended before the next is started in its place.
    QTRY_VERIFY_WITH_TIMEOUT(!site.sim->isRunning(), 5000);
    QVERIFY(site.startUnit());
    // The WebSocket opened before the loss is still the one listening: it hears of the return
    // without connecting again.
    QTRY_COMPARE_WITH_TIMEOUT(states, (QStringList{"waiting", "connected"}), 15000);
    QCOMPARE(site.request("POST", "/api/units/65/play/2", "{}").status, 200);
}

void TestWebApi::unitPluggedInAfterTheStartIsFound()
{
    WebSite site;
    // Must be set before start(), which launches the server. Here the server looks for units
    // itself instead of being given one device.
    site.scanning = true;
    QVERIFY(site.start());
    // No unit yet is an ordinary state: the answer is an empty array with no error.
    QCOMPARE(site.request("GET", "/api/units").json(), QJsonValue(QJsonArray()));
    QVERIFY2(site.log().contains("no unit found on COM"), site.log());

    QVERIFY(site.startUnit());
    // The request is repeated until the server's own search has found the unit, for at most 20 s.
    QTRY_COMPARE_WITH_TIMEOUT(site.request("GET", "/api/units").json().toArray().size(), 1, 20000);
    const QJsonValue unit = site.request("GET", "/api/units").json()[0];
    // A unit found by the search gets the number of the port it was found on, 3 here, and not the
    // 65 of a device given by path. The requests below use that number.
    QCOMPARE(unit["port"].toInt(), 3);
    // The unit may be listed before its connection is complete, so the state has a wait of its
    // own.
    QTRY_COMPARE_WITH_TIMEOUT(site.request("GET", "/api/units").json()[0]["state"].toString(),
                              QStringLiteral("connected"), 10000);
    QCOMPARE(site.request("PUT", "/api/units/3/memories/2", R"({"text": "QRV"})").status, 200);
    // No repeat was given, so the 60 is the interval that memory 2 already had in the unit.
    QVERIFY(site.wire().contains("C2 60 QRV"));
}

// --device takes a path as vesk-cli does: a relative one from the current folder, a bare name
// from /dev unless only the current folder has it.
void TestWebApi::relativeDevicePathFromTheCurrentFolder_data()
{
    // The same relative text is used for the place of the unit's link and for the --device option.
    QTest::addColumn<QString>("given");
    // A slash in the path settles it: the path starts at the current folder. The name in the next
    // row has none, so /dev comes first and the current folder only after that.
    QTest::newRow("a path with a folder") << "links/unit";
    QTest::newRow("a bare name not in /dev") << "vesk-test-unit";
}

void TestWebApi::relativeDevicePathFromTheCurrentFolder()
{
    QFETCH(QString, given);
    WebSite site;
    site.unitName = given;
    site.deviceGiven = given;
    QVERIFY(site.start());
    QTRY_COMPARE_WITH_TIMEOUT(site.request("GET", "/api/units").json()[0]["state"].toString(),
                              QStringLiteral("connected"), 10000);
    // The log has to name the full path the server settled on, not the text as given, so a reader
    // can see which of the two places was used.
    QVERIFY2(
        site.log().contains(
            QStringLiteral("unit 65 on %1: connected: DA10 S/N 50731").arg(site.unitLink).toUtf8()),
        site.log());
}

// The log (the journal under systemd) follows the unit: connected, lost and why, waited for
// and why, another unit in its place, and each refused request with its reason.
void TestWebApi::theLogTellsWhatHappenedToTheUnit()
{
    // The steps build on each other: the unit connects, is lost after 2.5 s, is waited for, and
    // another takes its place. Each log line is waited for before the next step begins.
    WebSite site;
    QVERIFY(site.start({"--unplug-after", "2500"}));
    const QString unit = QStringLiteral("unit 65 on ") + site.unitLink;
    QVERIFY2(site.log().contains((unit + ": connected: DA10 S/N 50731, firmware 1.23").toUtf8()),
             site.log());
    // The text stops at the opening bracket, since the reason inside depends on how the system
    // reports the lost port.
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains((unit + ": the unit is lost (").toUtf8()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        site.log().contains((unit + ": waiting for the unit: the port does not open: ").toUtf8()),
        10000);

    const HttpReply away = site.request("POST", "/api/units/65/play/1", "{}");
    QCOMPARE(away.status, 409);
    // The log line repeats the client's own message after the method, path, address and status, so
    // the reason can be found without the client.
    QTRY_VERIFY_WITH_TIMEOUT(
        site.log().contains(
            QStringLiteral("refused POST /api/units/65/play/1 from 127.0.0.1 (409): "
                           "%1: the unit is away; nothing was sent")
                .arg(site.unitLink)
                .toUtf8()),
        5000);
    // The last argument leaves the token out, which gives 401. A request refused for want of a
    // login is logged too.
    QCOMPARE(site.request("GET", "/api/units", {}, {}, false).status, 401);
    QTRY_VERIFY_WITH_TIMEOUT(site.log().contains("refused GET /api/units from 127.0.0.1 (401): "),
                             5000);

    QTRY_VERIFY_WITH_TIMEOUT(!site.sim->isRunning(), 5000);
    // Same link, different serial number: by the device path alone the server could not tell that
    // the unit was exchanged.
    QVERIFY(site.startUnit({"--serial", "60000"}));
    QTRY_VERIFY_WITH_TIMEOUT(
        site.log().contains((unit + ": connected: DA10 S/N 60000, firmware 1.23 (another unit: "
                                    "S/N 50731 was here before)")
                                .toUtf8()),
        20000);
}

void TestWebApi::waitingLineNamesTheDeviceAndWhy_data()
{
    QTest::addColumn<QStringList>("unitArguments"); // no unit when empty
    QTest::addColumn<QString>("why");
    QTest::newRow("no device there")
        << QStringList() << "waiting for the unit: the port does not open: ";
    // The silent simulator lets its port be opened but never identifies itself. That needs another
    // remedy than a missing device, so the log must tell the two apart.
    QTest::newRow("nothing identifies itself")
        << QStringList{"--silent"}
        << "waiting for the unit: the port opens, but nothing identified itself there within 3 s";
}

void TestWebApi::waitingLineNamesTheDeviceAndWhy()
{
    QFETCH(QStringList, unitArguments);
    QFETCH(QString, why);
    WebSite site;
    if (unitArguments.isEmpty()) {
        // Nothing at the path given.
        site.deviceGiven = QStringLiteral("links/no-unit-here");
    }
    QVERIFY(site.start(unitArguments));
    // The expected path is put together by hand for the missing device, because the site's own
    // link is not the one given to the server there.
    const QString device =
        unitArguments.isEmpty() ? site.root.filePath("links/no-unit-here") : site.unitLink;
    // The limit of 10 s leaves room for the 3 s in which a unit may identify itself. On failure
    // the log is shown.
    QTRY_VERIFY2_WITH_TIMEOUT(
        site.log().contains(QStringLiteral("unit 65 on %1: %2").arg(device, why).toUtf8()),
        site.log(), 10000);
}

// The token alone on standard output (for TOKEN=$(...)); where it went on standard error.
void TestWebApi::newTokenNamesItsFolder()
{
    // An empty folder of its own, so the token file is created by this run.
    QTemporaryDir data;
    QProcess web;
    web.start(QStringLiteral(VESK_WEB_PATH), {"--new-token", "--data-folder", data.path()});
    QVERIFY(web.waitForFinished(10000));
    QCOMPARE(web.exitCode(), 0);
    // Once the line end is trimmed, exactly 43 characters may be left: any other word on standard
    // output would end up in the shell variable and fail here.
    QCOMPARE(web.readAllStandardOutput().trimmed().size(), 43);
    const QByteArray said = web.readAllStandardError();
    QVERIFY2(
        said.contains(("token added (its hash only) to " + data.filePath("web-tokens")).toUtf8()),
        said.constData());
}

// Options that are answered at once, the server never started.
void TestWebApi::answersWithoutServing_data()
{
    // The exit code also chooses the stream: 0 for an answer that was asked for, 2 for a mistake
    // in the options.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("answer"); // on standard output for 0, standard error otherwise
    // Only the major version is fixed, so a later 1.x passes unchanged.
    QTest::newRow("version") << QStringList{"--version"} << 0 << "vesk-web 1.";
    // --devcie is close enough to --device to be given a suggestion; --colour below is close to no
    // option and gets the plain message.
    QTest::newRow("mistyped option")
        << QStringList{"--devcie", "/dev/ttyUSB0"} << 2
        << "unknown option --devcie (did you mean --device?) (see vesk-web --help)";
    QTest::newRow("nothing near") << QStringList{"--colour"} << 2
                                  << "unknown option --colour (see vesk-web --help)";
}

void TestWebApi::answersWithoutServing()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, answer);
    QProcess web;
    web.start(QStringLiteral(VESK_WEB_PATH), arguments);
    // A server that had started in spite of the option would go on running, and the wait would
    // fail after 10 s.
    QVERIFY(web.waitForFinished(10000));
    // Checked first, because the exit code means nothing after a crash.
    QCOMPARE(web.exitStatus(), QProcess::NormalExit);
    QCOMPARE(web.exitCode(), code);
    const QByteArray said = code == 0 ? web.readAllStandardOutput() : web.readAllStandardError();
    QVERIFY2(said.contains(answer.toUtf8()), said.constData());
}

QTEST_MAIN(TestWebApi)
#include "tst_webapi.moc"
