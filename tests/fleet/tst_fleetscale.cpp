// SPDX-License-Identifier: GPL-3.0-or-later
// The fleet of many sites, over a network of its own: twenty sites, each its vesk-web and beacon
// in a network namespace, through a central broker and two regional ones bridged to it, with
// delay and jitter on the brokers' links (the scale benchmark's set-up, at a size the tests can
// afford). What must hold whatever the machine's speed: every site is shown; a site cut off by
// a partition is shown offline within its keep-alive bound and online again once healed; no unit
// is shown silent or away while a broker restarts; after the central broker's restart every site
// is shown again. (How many sites a busy machine shows offline for a moment on the way is the
// benchmark's figure, not a check: a site starved of its processor misses its keep-alive.)
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace {

constexpr int Sites = 20;
constexpr int KeepAliveS = 10;

// The figure whose name begins with prefix (names carry the run's parameters).
QJsonValue figure(const QJsonObject &figures, const QString &prefix)
{
    for (auto it = figures.begin(); it != figures.end(); ++it)
        if (it.key().startsWith(prefix))
            return it.value();
    return {};
}

// Why network namespaces cannot be made here; empty when they can.
QString namespacesRefused()
{
    const QString name = QStringLiteral("vkprobe%1").arg(getpid());
    QProcess add;
    add.start(QStringLiteral("ip"), {"netns", "add", name});
    if (!add.waitForFinished(10000) || add.exitCode() != 0)
        return QString::fromLocal8Bit(add.readAllStandardError()).trimmed();
    QProcess::execute(QStringLiteral("ip"), {"netns", "delete", name});
    return {};
}

} // namespace

class TestFleetScale : public QObject {
    Q_OBJECT
private slots:
    void manySitesOverDelayAndPartitions();
};

void TestFleetScale::manySitesOverDelayAndPartitions()
{
    if (geteuid() != 0)
        QSKIP("needs root for network namespaces");
    for (const char *tool : {"ip", "nft", "vde_switch", "wirefilter", "mosquitto_sub", "ping"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QString::fromLatin1(tool), {"/usr/sbin", "/sbin"})
                .isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (scripts/install-deps.sh "
                                            "does)")
                                 .arg(QString::fromLatin1(tool))));
    if (const QString why = namespacesRefused(); !why.isEmpty())
        QSKIP(qPrintable("this kernel refuses network namespaces: " + why));

    QTemporaryDir folder;
    const QString out = folder.filePath("figures.json");
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("python3"),
              {QStringLiteral(VESK_SCALE_SCRIPT), "--build", QStringLiteral(VESK_BUILD_DIR),
               "--sites", QString::number(Sites), "--keepalive", QString::number(KeepAliveS),
               "--traffic-s", "10", "--storm-s", "30", "--out", out});
    QVERIFY(run.waitForStarted());
    // The run bounds each of its own waits; this is the bound of them all.
    QVERIFY2(run.waitForFinished(540000), "the scale run did not end");
    const QByteArray said = run.readAll();
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, said.constData());
    QFile file(out);
    QVERIFY2(file.open(QIODevice::ReadOnly), said.constData());
    const QJsonObject figures = QJsonDocument::fromJson(file.readAll()).object();
    const QByteArray all = QJsonDocument(figures).toJson();

    QVERIFY2(figure(figures, "every site shown on the fleet after their start").isDouble(),
             all.constData());
    const QJsonObject partition = figure(figures, "partition to offline").toObject();
    QVERIFY2(partition.size() == 6, all.constData());
    for (const QJsonValue seconds : partition)
        // Offline once the broker has missed the site's keep-alive (one and a half of it) and
        // told its will, with the links' delay and the fleet's look on top.
        QVERIFY2(seconds.isDouble() && seconds.toDouble() < 3 * KeepAliveS, all.constData());
    QVERIFY2(figure(figures, "partition healed to online again").isDouble(), all.constData());
    QVERIFY2(figure(figures, "regional restart: its sites shown again").isDouble(),
             all.constData());
    QCOMPARE(figure(figures, "regional restart: false silent/away alarms").toInt(-1), 0);
    QCOMPARE(figure(figures, "central restart: false silent/away alarms").toInt(-1), 0);
    QVERIFY2(figure(figures, "central restart: every site shown on the fleet").isDouble(),
             all.constData());
    const QJsonObject shown = figure(figures, "central restart: shown / sites").toObject();
    QVERIFY2(!shown.isEmpty(), all.constData());
    for (const QJsonValue count : shown) {
        const QStringList parts = count.toString().split(QStringLiteral(" / "));
        QVERIFY2(parts.size() == 2 && parts[0] == parts[1], all.constData());
    }
}

QTEST_GUILESS_MAIN(TestFleetScale)
#include "tst_fleetscale.moc"
