// SPDX-License-Identifier: GPL-3.0-or-later
// The first password's set-up in the server itself, where the listener and the peer are chosen
// freely (the real program opens no other listener without a password): set-up is open only
// to a request straight from this machine on a loopback listener. And the set-up code: as
// typed, as shown, never a look-alike.
#include "setupcode.h"
#include "webapi.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace vesk::web;

namespace {

// Shown, sent in the POST body and set in the server's config alike, so the rows of
// codeAsTyped_data are this value with one thing changed each time.
constexpr const char *Code = "K7MQX-4RTNV";

// What a test looks at in a reply. The default status 0 stands for no answer in time, so a
// comparison with 200 or 403 fails instead of reading a stale value.
struct Answer {
    int status = 0;
    QJsonObject json;
};

// request through the server's handlers as a connection from peer would bring it.
Answer ask(WebApi &api, HttpRequest request)
{
    // The handlers are called in order: the client address is worked out from the peer and headers
    // first, admit may then refuse, and the request handler runs only when it does not.
    HttpHandlers handlers = api.handlers();
    request.client = handlers.clientAddress(request);
    if (const auto refused = handlers.admit(request))
        return {refused->status, QJsonDocument::fromJson(refused->body).object()};
    // The answer may come after this function has given up waiting. The lambda holds the shared
    // pointer by value, so a late answer still has a place to go and writes to no dead local.
    auto answer = std::make_shared<std::optional<HttpResponse>>();
    handlers.request(request, HttpResponder([answer](const HttpResponse &r) { *answer = r; }));
    // qWaitFor runs the event loop, which an answer given later needs. One already given ends the
    // wait at once.
    if (!QTest::qWaitFor([&] { return answer->has_value(); }, 30000))
        return {};
    return {(*answer)->status, QJsonDocument::fromJson((*answer)->body).object()};
}

HttpRequest setupRequest(const QByteArray &method, const QByteArray &peer, const QByteArray &host,
                         const QList<QByteArray> &headers)
{
    HttpRequest request;
    request.method = method;
    request.path = "/api/setup";
    request.peer = QHostAddress(QString::fromLatin1(peer));
    request.headers.insert("host", host);
    for (const QByteArray &header : headers) {
        const qsizetype colon = header.indexOf(':');
        request.headers.insert(header.left(colon).toLower(), header.mid(colon + 1).trimmed());
    }
    // Only a POST carries the code and a password; a GET just asks.
    if (method == "POST")
        request.body = QByteArray(R"({"code":")") + Code + R"(","password":"a good password"})";
    return request;
}

} // namespace

// Each row or test builds its own objects in memory, with no process and no socket, so peers that
// could never reach a loopback listener can be tried too.
class TestSetupRules : public QObject {
    Q_OBJECT
private slots:
    void openOnlyToThisMachine_data();
    void openOnlyToThisMachine();
    void codeAsTyped_data();
    void codeAsTyped();
    void codesAreUnambiguousAndDiffer();
};

// The first rows are the open case in its spellings; each closed row then changes one condition of
// it, so a failure points at the rule that broke.
void TestSetupRules::openOnlyToThisMachine_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("trustedProxy");
    QTest::addColumn<QByteArray>("peer");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QList<QByteArray>>("headers");
    QTest::addColumn<bool>("open");

    const QList<QByteArray> none;
    QTest::newRow("loopback, by address")
        << "127.0.0.1"
        << "" << QByteArray("127.0.0.1") << QByteArray("127.0.0.1:8080") << none << true;
    QTest::newRow("loopback, as localhost")
        << "127.0.0.1"
        << "" << QByteArray("127.0.0.1") << QByteArray("localhost:8080") << none << true;
    QTest::newRow("IPv6 loopback")
        << "::1"
        << "" << QByteArray("::1") << QByteArray("[::1]:8080") << none << true;
    // An IPv6 socket that also takes IPv4 reports an IPv4 peer in this mapped form, so it has to
    // count as loopback.
    QTest::newRow("IPv4 loopback written as IPv6")
        << "127.0.0.1"
        << "" << QByteArray("::ffff:127.0.0.1") << QByteArray("127.0.0.1:8080") << none << true;
    QTest::newRow("a peer of the network on a loopback listener")
        << "127.0.0.1"
        << "" << QByteArray("192.0.2.7") << QByteArray("127.0.0.1:8080") << none << false;
    QTest::newRow("an IPv6 peer of the network")
        << "::1"
        << "" << QByteArray("2001:db8::7") << QByteArray("[::1]:8080") << none << false;
    // Peer and Host are both loopback here, so the listener's address alone must close set-up.
    QTest::newRow("a listener on every address")
        << "0.0.0.0"
        << "" << QByteArray("127.0.0.1") << QByteArray("127.0.0.1:8080") << none << false;
    QTest::newRow("a listener on the network's address")
        << "192.0.2.1"
        << "" << QByteArray("127.0.0.1") << QByteArray("192.0.2.1:8080") << none << false;
    QTest::newRow("the trusted proxy on this machine")
        << "127.0.0.1"
        << "127.0.0.1" << QByteArray("127.0.0.1") << QByteArray("127.0.0.1:8080") << none << false;
    QTest::newRow("beside a trusted proxy elsewhere")
        << "127.0.0.1"
        << "127.0.0.2" << QByteArray("127.0.0.1") << QByteArray("127.0.0.1:8080") << none << true;
    // No proxy is trusted in this row, yet a forwarding header alone shows that the request did
    // not come straight from a browser here.
    QTest::newRow("X-Real-IP of a proxy")
        << "127.0.0.1"
        << "" << QByteArray("127.0.0.1") << QByteArray("127.0.0.1:8080")
        << QList<QByteArray>{"X-Real-IP: 203.0.113.9"} << false;
    QTest::newRow("X-Forwarded-Host of a proxy")
        << "127.0.0.1"
        << "" << QByteArray("127.0.0.1") << QByteArray("127.0.0.1:8080")
        << QList<QByteArray>{"X-Forwarded-Host: beacon.example"} << false;
}

// GET says whether set-up is open to the request; POST with the right code stores the password
// exactly then.
void TestSetupRules::openOnlyToThisMachine()
{
    QFETCH(QString, listen);
    QFETCH(QString, trustedProxy);
    QFETCH(QByteArray, peer);
    QFETCH(QByteArray, host);
    QFETCH(QList<QByteArray>, headers);
    QFETCH(bool, open);
    QTemporaryDir data;
    // A new, empty folder holds no password, which is what makes set-up needed at all.
    Credentials credentials(data.path());
    WebConfig config;
    const QHostAddress listening(listen);
    config.site = SiteAddress(listening, false, {}, QHostAddress(trustedProxy), [listening] {
        return QList<QHostAddress>{QHostAddress::LocalHost, listening};
    });
    config.setupCode = Code;
    WebApi api(credentials, config);

    // GET goes before POST, since a POST that succeeds stores the password and changes what GET
    // would say. The status is 200 even where set-up is closed; only "needed" tells the
    // difference.
    const Answer status = ask(api, setupRequest("GET", peer, host, headers));
    QCOMPARE(status.status, 200);
    QCOMPARE(status.json["needed"].toBool(), open);
    const Answer setUp = ask(api, setupRequest("POST", peer, host, headers));
    QCOMPARE(setUp.status, open ? 200 : 403);
    // Looked up in the credentials themselves: a 403 that had stored the password all the same
    // would fail here.
    QCOMPARE(credentials.hasPassword(), open);
    if (!open)
        QVERIFY2(setUp.json["error"].toString().contains("only on the server's own machine"),
                 qPrintable(setUp.json["error"].toString()));
}

// Case, the dash and blanks do not count; the characters and their number do.
void TestSetupRules::codeAsTyped_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<bool>("right");

    QTest::newRow("as shown") << QByteArray(Code) << true;
    QTest::newRow("in lower case") << QByteArray("k7mqx-4rtnv") << true;
    QTest::newRow("without the dash") << QByteArray("K7MQX4RTNV") << true;
    QTest::newRow("pasted with blanks") << QByteArray(" K7MQX - 4RTNV\t") << true;
    QTest::newRow("one character else") << QByteArray("K7MQX-4RTNW") << false;
    QTest::newRow("one short") << QByteArray("K7MQX-4RTN") << false;
    QTest::newRow("one more") << QByteArray("K7MQX-4RTNVV") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestSetupRules::codeAsTyped()
{
    QFETCH(QByteArray, typed);
    QFETCH(bool, right);
    SetupCode code(Code);
    QCOMPARE(code.check(typed), right);
    // The same check also counts: a wrong code, the empty one included, raises wrong() by one, and
    // a right one leaves it at 0.
    QCOMPARE(code.wrong(), right ? 0 : 1);
}

// What a user reads off a terminal and types: no 0/O, 1/I/L to mix up, and a new one each start.
void TestSetupRules::codesAreUnambiguousAndDiffer()
{
    // The class leaves out 0, 1, I, L and O, which leaves 8 digits and 23 letters, 31 characters
    // for each of the ten places.
    static const QRegularExpression shown(
        QStringLiteral("^[2-9A-HJKMNP-Z]{5}-[2-9A-HJKMNP-Z]{5}$"));
    QSet<QByteArray> seen;
    for (int i = 0; i < 200; ++i) {
        const QByteArray code = SetupCode::generate();
        QVERIFY2(shown.match(QString::fromLatin1(code)).hasMatch(), code);
        seen.insert(code);
    }
    // A set drops duplicates, so 200 entries mean 200 different codes. With 31 to the power of 10
    // codes drawn evenly, a chance repeat among 200 is far too rare to upset the test.
    QCOMPARE(seen.size(), 200);
}

// A QCoreApplication is enough: ask() needs an event loop but no window.
QTEST_GUILESS_MAIN(TestSetupRules)
#include "tst_setuprules.moc"
