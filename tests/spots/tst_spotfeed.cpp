// SPDX-License-Identifier: GPL-3.0-or-later
// The spot feed's client on a fake connection: the login prompt, lines cut across reads, the
// bounds on line length, lines and bytes a second, the back-off and its reset, the dead
// connection, and the time since when the feed delivers.
#include "fakeconnection.h"
#include "spotfeed.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace vesk::spots;

namespace {

// The line end is part of the constant, since the feed takes a line as complete when its end
// arrives. Tests that cut this line rely on its first 50 bytes holding no line end.
const QByteArray BeaconSpot =
    "DX de KM3T-2-#:  28263.9  QZ1XYZ/B     CW    15 dB  18 WPM  BEACON     2259Z\r\n";

// A well-formed spot of a call other than the beacon's. The digit and the report vary with i: 41
// gives QZ1AB at 1 dB.
QByteArray otherSpot(int i)
{
    return QStringLiteral(
               "DX de KM3T-2-#:  14025.0  QZ%1AB        CW    %2 dB  25 WPM  CQ         1200Z\r\n")
        .arg(i % 10)
        .arg(i % 40)
        .toLatin1();
}

// A started feed on a fake connection. The feed owns the connection through the unique_ptr, and
// the plain pointer stays usable for as long as the feed lives. Members are initialised in the
// order declared, so connection has to stand before feed, which takes it over, and feed before
// spotted, which listens to it. The fixed random value of 0.5 is the middle of the draw, so waits
// come out at their nominal length. After construction one open() has been noted and nothing is
// accepted yet.
struct Feed {
    FakeConnection *connection = new FakeConnection;
    SpotFeed feed;
    QSignalSpy spotted{&feed, &SpotFeed::spotted};

    explicit Feed(SpotFeedConfig config = {"node.example", 7300, "QZ1XYZ"})
        : feed(std::move(config), std::unique_ptr<SpotConnection>(connection))
    {
        feed.setRandom([] { return 0.5; });
        feed.start();
    }
};

} // namespace

// Drives SpotFeed from the node's side: accept(), receive() and drop() emit the connection's
// signals directly, so the feed has reacted by the time they return, and the checks can follow on
// the next line. What the feed does later by its own timers, such as reconnecting or reading on,
// is awaited with the QTRY macros. The last test uses a real socket instead, because it is about
// that socket's destruction.
class TestSpotFeed : public QObject {
    Q_OBJECT
private slots:
    // Makes Spot known to the meta-type system, so that QSignalSpy can store the signal's argument
    // and value<Spot>() can take it out.
    void initTestCase() { qRegisterMetaType<Spot>(); }
    void answersTheNodesPromptOnce_data();
    void answersTheNodesPromptOnce();
    void spotCutAcrossReads();
    void overlongLineIsDroppedAndTheNextTaken();
    void linesBeyondTheRateAreDropped();
    void bytesBeyondTheBudgetWaitForTheNextSecond();
    void backOffDoublesAndASpotResetsIt();
    void deadConnectionIsDropped();
    void shortOutageKeepsTheTimeUp();
    void endsQuietlyWhileConnected();
};

void TestSpotFeed::answersTheNodesPromptOnce_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("the skimmer network's prompt, without a line end")
        << "QZ1XYZ" << QList<QByteArray>{"\r\nPlease enter your call: "}
        << QByteArray("QZ1XYZ\r\n");
    QTest::newRow("a node's login prompt cut in two reads")
        << "QZ1XYZ" << QList<QByteArray>{"lo", "gin: "} << QByteArray("QZ1XYZ\r\n");
    // Both lines name a call or a login, but they end with a line end and have no colon, unlike
    // the prompts that are answered.
    QTest::newRow("a banner that speaks of calls is no prompt")
        << "QZ1XYZ"
        << QList<QByteArray>{"Welcome, callsign holders of the world\r\n",
                             "Please type your login\r\n"}
        << QByteArray();
    QTest::newRow("answered once: later prompts and spots are not answered")
        << "QZ1XYZ" << QList<QByteArray>{"call: ", "\r\nlogin: \r\n", BeaconSpot, "Your call: "}
        << QByteArray("QZ1XYZ\r\n");
    QTest::newRow("no login: nothing is sent")
        << "" << QList<QByteArray>{"Please enter your call: "} << QByteArray();
}

void TestSpotFeed::answersTheNodesPromptOnce()
{
    QFETCH(QString, login);
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QByteArray, written);
    Feed f({"node.example", 7300, login});
    QCOMPARE(f.connection->opens, QStringList{"node.example:7300"});
    f.connection->accept();
    QCOMPARE(f.feed.state(), SpotFeed::State::Up);
    for (const QByteArray &read : reads)
        f.connection->receive(read);
    // written gathers the bytes of the whole exchange, so a second answer to a later prompt would
    // show up as the login twice.
    QCOMPARE(f.connection->written, written);
}

void TestSpotFeed::spotCutAcrossReads()
{
    Feed f;
    f.connection->accept();
    f.connection->receive(BeaconSpot.left(10));
    // The cuts fall inside the spotter's name, after "KM3T", and after "dB". Without a line end in
    // either piece no spot may be reported yet.
    f.connection->receive(BeaconSpot.mid(10, 40));
    QCOMPARE(f.spotted.size(), 0);
    f.connection->receive(BeaconSpot.mid(50));
    QCOMPARE(f.spotted.size(), 1);
    QCOMPARE(f.spotted[0][0].value<Spot>().call, QStringLiteral("QZ1XYZ/B"));
    // A node that ends its lines "\n\r".
    const QByteArray other = QByteArray(BeaconSpot).replace("\r\n", "\n\r");
    // Split at the line feed, the second line starts with the carriage return left over from the
    // first. It must still be read as a spot, giving 1 + 2 = 3.
    f.connection->receive(other + other);
    QCOMPARE(f.spotted.size(), 3);
}

void TestSpotFeed::overlongLineIsDroppedAndTheNextTaken()
{
    Feed f;
    f.connection->accept();
    // A spot at the end of a line too long: the whole line goes, in whatever reads it comes.
    const QByteArray overlong = QByteArray(MaxSpotLineBytes, 'x') + BeaconSpot;
    // The cut makes the feed remember across reads that it is in the middle of a line to be thrown
    // away. If it forgot, the valid spot at the tail would be reported, and spotted would count 2
    // instead of 1.
    f.connection->receive(overlong.left(100));
    f.connection->receive(overlong.mid(100));
    f.connection->receive(BeaconSpot);
    QCOMPARE(f.feed.counts().overlong, 1);
    QCOMPARE(f.spotted.size(), 1);
    QCOMPARE(f.feed.counts().spots, 1);
}

void TestSpotFeed::linesBeyondTheRateAreDropped()
{
    Feed f;
    f.connection->accept();
    QByteArray flood;
    for (int i = 0; i < SpotFeed::MaxLinesPerSecond + 200; ++i)
        flood += i % 2 ? otherSpot(i) : QByteArray("busted line\r\n");
    // Keeps the flood under the byte budget, so that the line bound alone decides what is dropped.
    QVERIFY(flood.size() < SpotFeed::MaxBytesPerSecond);
    f.connection->receive(flood);
    // Spots and ignored lines use up the same allowance, and the lines past it land in dropped
    // without being counted as either.
    QCOMPARE(f.feed.counts().spots + f.feed.counts().ignored, SpotFeed::MaxLinesPerSecond);
    QCOMPARE(f.feed.counts().dropped, 200);
    // A new second, new lines.
    QTRY_VERIFY_WITH_TIMEOUT((f.connection->receive(BeaconSpot), f.spotted.size()) >
                                 SpotFeed::MaxLinesPerSecond / 2,
                             3000);
}

// The spot lies behind more than two full budgets of blank lines, so it can be reached in the
// third helping at the earliest. Bytes over the budget stay unread in the connection, which
// bytesAvailable() shows, and are not thrown away as surplus lines are.
void TestSpotFeed::bytesBeyondTheBudgetWaitForTheNextSecond()
{
    Feed f;
    f.connection->accept();
    QByteArray flood;
    while (flood.size() < 2 * SpotFeed::MaxBytesPerSecond + BeaconSpot.size())
        flood += QByteArray(200, ' ') + "\r\n";
    flood += BeaconSpot;
    f.connection->receive(flood);
    QCOMPARE(f.connection->bytesAvailable(), flood.size() - SpotFeed::MaxBytesPerSecond);
    QCOMPARE(f.spotted.size(), 0);
    // Read on in the seconds after, without another readyRead.
    QTRY_COMPARE_WITH_TIMEOUT(f.spotted.size(), 1, 5000);
    QCOMPARE(f.connection->bytesAvailable(), 0);
}

void TestSpotFeed::backOffDoublesAndASpotResetsIt()
{
    SpotFeedConfig config{"node.example", 7300, "QZ1XYZ"};
    config.minBackoffMs = 20;
    config.maxBackoffMs = 80;
    Feed f(config);
    QList<int> waits;
    // drop() emits closed() directly, so the wait just chosen can be read straight after it.
    // Waiting for Connecting makes sure the timer has fired and open() was called before the next
    // failure.
    const auto failOnce = [&] {
        f.connection->drop();
        waits << f.feed.lastBackoffMs();
        QTRY_COMPARE_WITH_TIMEOUT(f.feed.state(), SpotFeed::State::Connecting, 2000);
    };
    for (int i = 0; i < 5; ++i)
        failOnce();
    QCOMPARE(waits, (QList<int>{20, 40, 80, 80, 80}));
    // Connected without a spot: no reset.
    f.connection->accept();
    failOnce();
    QCOMPARE(waits.last(), 80);
    f.connection->accept();
    f.connection->receive(BeaconSpot);
    failOnce();
    QCOMPARE(waits.last(), 20);
    // One open from start() and one after each of the seven failures so far.
    QCOMPARE(f.connection->opens.size(), 8);
    // The wait is drawn within a quarter either side.
    f.feed.setRandom([] { return 0.0; });
    // The last wait was 20, so the next nominal one is 40, and the lowest draw takes a quarter
    // off: 30.
    failOnce();
    QCOMPARE(waits.last(), 30);
    f.feed.setRandom([] { return 0.999999; });
    failOnce();
    // Doubling goes on from the nominal 40, not from the drawn 30: 80 * 1.2499995 is 99.99996, cut
    // to 99. A drawn wait may thus exceed maxBackoffMs by up to a quarter.
    QCOMPARE(waits.last(), 99);
}

void TestSpotFeed::deadConnectionIsDropped()
{
    SpotFeedConfig config{"node.example", 7300, "QZ1XYZ"};
    config.idleMs = 300;
    config.minBackoffMs = 10;
    Feed f(config);
    QSignalSpy states(&f.feed, &SpotFeed::stateChanged);
    f.connection->accept();
    f.connection->receive(BeaconSpot);
    // The second open shows that the silence ended the connection. FakeConnection::abort() emits
    // nothing, so the feed has to go on to waiting and reconnecting by itself.
    QTRY_COMPARE_WITH_TIMEOUT(f.connection->opens.size(), 2, 5000);
    bool told = false;
    // Several state changes have been recorded by now, so the one with the reason is searched for.
    // It says 0 s because the 300 ms of idleMs are given in whole seconds.
    for (const auto &change : states)
        told = told || (change[0].value<SpotFeed::State>() == SpotFeed::State::Waiting &&
                        change[1].toString() == QStringLiteral("nothing received for 0 s"));
    QVERIFY(told);
}

void TestSpotFeed::shortOutageKeepsTheTimeUp()
{
    qint64 now = 1'000'000;
    SpotFeedConfig config{"node.example", 7300, "QZ1XYZ"};
    config.minBackoffMs = 10;
    Feed f(config);
    // This clock moves by hand and serves the up time, while the back-off still runs in real time;
    // hence the 10 ms wait and the QTRY macros.
    f.feed.setClock([&now] { return now; });
    QVERIFY(!f.feed.upSinceMs());
    f.connection->accept();
    QCOMPARE(f.feed.upSinceMs(), 1'000'000);
    now += 600'000;
    f.connection->drop();
    now += SpotFeed::GraceMs; // down, not for longer than the grace yet
    // The grace includes its last millisecond: down for exactly GraceMs keeps the old time, and
    // one millisecond more, further down, clears it.
    QCOMPARE(f.feed.upSinceMs(), 1'000'000);
    QTRY_COMPARE_WITH_TIMEOUT(f.feed.state(), SpotFeed::State::Connecting, 2000);
    f.connection->accept();
    QCOMPARE(f.feed.upSinceMs(), 1'000'000);
    f.connection->drop();
    now += SpotFeed::GraceMs + 1;
    QVERIFY(!f.feed.upSinceMs());
    QTRY_COMPARE_WITH_TIMEOUT(f.feed.state(), SpotFeed::State::Connecting, 2000);
    f.connection->accept();
    // After an outage longer than the grace the time starts anew at this connection instead of
    // returning to 1'000'000.
    QCOMPARE(f.feed.upSinceMs(), now);
}

// vesk-web ends with the feed connected: the socket's end as it is destroyed must not come back
// into the feed as a loss (that restarted destroyed timers).
void TestSpotFeed::endsQuietlyWhileConnected()
{
    QTcpServer node;
    QVERIFY(node.listen(QHostAddress::LocalHost));
    auto feed = std::make_unique<SpotFeed>(SpotFeedConfig{"127.0.0.1", node.serverPort(), {}},
                                           createTcpSpotConnection());
    QSignalSpy states(feed.get(), &SpotFeed::stateChanged);
    feed->start();
    QTRY_COMPARE_WITH_TIMEOUT(feed->state(), SpotFeed::State::Up, 5000);
    // The feed being Up tells of the client's end alone; this waits until the server has the
    // connection too.
    QTRY_VERIFY(node.hasPendingConnections());
    // Forgets the changes made while connecting, so that what is counted below comes from the
    // destruction. The spy keeps its own list and can be read after the feed is gone.
    states.clear();
    feed.reset();
    QCOMPARE(states.size(), 0);
}

// The timers and sockets here need an event loop, which QCoreApplication gives without a display.
QTEST_GUILESS_MAIN(TestSpotFeed)
#include "tst_spotfeed.moc"
