// SPDX-License-Identifier: GPL-3.0-or-later
// Every front end reads back what it stores: against a unit that takes every store without a
// word and keeps what it held (qzsim --ignore-stores), vesk-cli ends with exit 1, vesk-web
// answers an error status and an MQTT command an error result, each saying what did not take.
// The memory file to import holds the unit's own memories and another output mode, so that only
// the import's check of the parameters can find the fault.
#include "cliunit.h"
#include "fleetsite.h"
#include "protocol/memoryfile.h"

using namespace vesk;
using namespace vesk::fleet;

namespace {

const QByteArray UnitTopic = "vesk/site-a/50731/";

// What qzsim holds from its start, with output mode 3 in place of its 1.
QByteArray memoryFileWithAnotherMode()
{
    MemorySnapshot snapshot;
    snapshot.model = QStringLiteral("DA10");
    snapshot.serial = QStringLiteral("50731");
    snapshot.firmware = QStringLiteral("1.23");
    snapshot.memories = {
        {{"VVV DE QZ BEACON", 30}, {"CQ CQ TEST", 60}, {"QRV", 120}, {"TEST 73", 300}}};
    snapshot.outputMode = 3;
    return writeMemoryFile(snapshot);
}

} // namespace

class TestUnstoredChanges : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void didNotStore_data();
    void didNotStore();

private:
    Broker m_broker;
    MosquittoClient m_owner;
    Heard m_heard;
    WebSite m_site;
    Unit m_cliUnit;
    QTemporaryDir m_files;
};

void TestUnstoredChanges::initTestCase()
{
    if (Broker::program().isEmpty())
        QSKIP("mosquitto is not installed (scripts/install-deps.sh does)");
    QVERIFY(m_broker.start({"site-a"}));
    QVERIFY(connectClient(m_owner, m_broker, "owner", "#", &m_heard));
    QVERIFY(startSite(m_site, m_broker, "site-a", {"--mqtt-commands"}, {"--ignore-stores"}));
    QVERIFY(m_cliUnit.start({"--ignore-stores"}));
}

void TestUnstoredChanges::didNotStore_data()
{
    QTest::addColumn<QString>("frontEnd"); // cli, web or mqtt
    // vesk-cli's arguments (FILE: a file holding body), vesk-web's method and path, or the MQTT
    // action.
    QTest::addColumn<QStringList>("request");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // what the failure says, in part

    const QString memory = QStringLiteral("the unit did not store memory 2");
    const QString setting = QStringLiteral("the unit did not take the setting");
    const QByteArray memoryBody = R"({"text":"CQ DE QZ","repeat":45})";
    const QByteArray modeBody = R"({"output_mode":3})";
    QTest::newRow("vesk-cli memory set")
        << "cli" << QStringList{"memory", "set", "2", "CQ DE QZ", "--repeat", "45"} << QByteArray()
        << memory;
    QTest::newRow("vesk-cli memory set keeping the interval")
        << "cli" << QStringList{"memory", "set", "2", "CQ DE QZ"} << QByteArray() << memory;
    QTest::newRow("vesk-cli config")
        << "cli" << QStringList{"config", "--output-mode", "3"} << QByteArray() << setting;
    QTest::newRow("vesk-cli memory import") << "cli" << QStringList{"memory", "import", "FILE"}
                                            << memoryFileWithAnotherMode() << setting;
    QTest::newRow("vesk-web memory")
        << "web" << QStringList{"PUT", "/api/units/65/memories/2"} << memoryBody << memory;
    QTest::newRow("vesk-web config")
        << "web" << QStringList{"PUT", "/api/units/65/config"} << modeBody << setting;
    QTest::newRow("vesk-web memory file")
        << "web" << QStringList{"PUT", "/api/units/65/memory-file"} << memoryFileWithAnotherMode()
        << setting;
    QTest::newRow("MQTT memory") << "mqtt" << QStringList{"memory/2"} << memoryBody << memory;
    QTest::newRow("MQTT config") << "mqtt" << QStringList{"config"} << modeBody << setting;
}

void TestUnstoredChanges::didNotStore()
{
    QFETCH(QString, frontEnd);
    QFETCH(QStringList, request);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    if (frontEnd == "cli") {
        const QString file = writeFile(m_files, QStringLiteral("memories.txt"), body);
        request.replaceInStrings(QStringLiteral("FILE"), file);
        const Result result = m_cliUnit.cli(request);
        QVERIFY2(result.code == 1 && QString::fromUtf8(result.err).contains(error),
                 qPrintable(result.describe()));
    } else if (frontEnd == "web") {
        const HttpReply reply = m_site.request(request[0].toLatin1(), request[1].toLatin1(), body);
        QVERIFY2(reply.status >= 400 && reply.error().contains(error), reply.body.constData());
    } else {
        const QByteArray topic = UnitTopic + "result";
        QTRY_VERIFY_WITH_TIMEOUT(m_heard.last.contains(UnitTopic + "state"), 20000);
        const qsizetype before = m_heard.on(topic).size();
        QVERIFY(m_owner.publish(UnitTopic + "set/" + request[0].toLatin1(), body, false));
        QTRY_VERIFY_WITH_TIMEOUT(m_heard.on(topic).size() > before, 20000);
        const QJsonObject result = jsonOf(m_heard.on(topic).at(before).payload);
        QVERIFY2(result["status"].toInt() >= 400 && result["error"].toString().contains(error),
                 QJsonDocument(result).toJson().constData());
    }
}

QTEST_GUILESS_MAIN(TestUnstoredChanges)
#include "tst_fleetunstored.moc"
