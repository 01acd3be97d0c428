// SPDX-License-Identifier: GPL-3.0-or-later
// The README's recipes, run as written. A recipe is the shell blocks marked
// "<!-- recipe: NAME -->" in front of their ```sh fence, joined in their order into one script;
// a block marked "<!-- recipe: NAME, not run: why -->" is shown to users but not run here (it
// waits for a window, or needs root or a service). The script runs in a clean tree that holds
// only the built programs, at the places a build tree has them, with a home of its own, and in
// a network of its own, so that the fixed port a recipe names is free.
#include "docsprograms.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace vesk::test;

namespace {

struct Block {
    QString recipe;
    bool run = true;
    QString text;
};

QList<Block> readmeBlocks()
{
    QFile readme(QStringLiteral(VESK_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression marked(
        QStringLiteral("<!-- recipe: ([a-z-]+)(, not run[^>]*)? -->\\n```sh\\n(.*?)\\n```"),
        QRegularExpression::DotMatchesEverythingOption);
    QList<Block> blocks;
    for (auto it = marked.globalMatch(QString::fromUtf8(readme.readAll())); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        blocks.append({match.captured(1), match.captured(2).isEmpty(), match.captured(3)});
    }
    return blocks;
}

QString recipeScript(const QString &name)
{
    QString script;
    for (const Block &block : readmeBlocks())
        if (block.recipe == name && block.run)
            script += block.text + QLatin1Char('\n');
    return script;
}

// The simulator recipe ends with the programs it started still running; this is what it must
// have led to, checked in the script's own shell. The unit vesk-web serves connects a few
// seconds after the server is up: the list is asked again until it shows it (at most 30 s)
// and printed on one line. Then vesk-web lets the port go and the window starts: once its
// scan of the ports folder has found the unit on COM2, it asks for the unit's parameters ("L"
// in qzsim's log, after the lines the earlier programs left there).
const char SimulatorRecipeEnd[] = R"(
for attempt in $(seq 150); do
    units=$(curl -s -H "Authorization: Bearer $TOKEN" http://127.0.0.1:8080/api/units)
    case $units in *'"connected"'*) break ;; esac
    sleep 0.2
done
printf '\nunits: %s\n' "$units"
kill %2
wait %2 || true
before=$(wc -l < /tmp/qz.log)
build/console/vesk &
asked() { tail -n +$((before + 1)) /tmp/qz.log | grep -q ' in 4C0D0A$'; }
for attempt in $(seq 150); do
    asked && break
    sleep 0.2
done
if asked; then echo "window: the unit on COM2"; fi
)";

// Where a build tree has each program the recipes start.
const QList<QPair<QString, QString>> TreePrograms{
    {QStringLiteral(VESK_PATH), QStringLiteral("build/console/vesk")},
    {QStringLiteral(VESK_CLI_PATH), QStringLiteral("build/cli/vesk-cli")},
    {QStringLiteral(VESK_WEB_PATH), QStringLiteral("build/web/vesk-web")},
    {QStringLiteral(QZSIM_PATH), QStringLiteral("build/simulator/qzsim")},
};

bool copyProgram(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to) &&
           QFile::setPermissions(to, QFile::permissions(from) | QFileDevice::ExeOwner);
}

// Runs script with bash in folder, in a network namespace of its own with a /tmp of its own when
// the system allows them (the /tmp only for a folder outside it); otherwise on this machine's
// loopback when port 8080 is free there.
Run runRecipe(const QString &script, const QString &folder, QString *where)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder + QStringLiteral("/home"));
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QDir().mkpath(folder + QStringLiteral("/home"));
    QFile file(folder + QStringLiteral("/recipe.sh"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Whatever the recipe leaves running ends with it.
    file.write("set -euo pipefail\ntrap 'kill $(jobs -p) 2>/dev/null; wait' EXIT\n");
    file.write(script.toUtf8());
    file.close();

    // A /tmp of its own would hide a tree that lies in /tmp itself (a build there): such a tree
    // keeps the machine's /tmp, where the recipe's log then goes.
    const bool inTmp = QFileInfo(folder).canonicalFilePath().startsWith(QStringLiteral("/tmp/"));
    const QString own = inTmp ? QStringLiteral("ip link set lo up")
                              : QStringLiteral("ip link set lo up && mount -t tmpfs tmpfs /tmp");
    const Run probe = runTool(QStringLiteral("unshare"), {"-rnm", "sh", "-c", own});
    if (probe.code == 0) {
        *where = inTmp ? QStringLiteral("a network of its own")
                       : QStringLiteral("a network and a /tmp of its own");
        return runTool(QStringLiteral("unshare"),
                       {"-rnm", "bash", "-c", own + QStringLiteral(" && exec bash recipe.sh")},
                       environment, folder, {}, 180000);
    }
    QTcpServer port;
    if (!port.listen(QHostAddress::LocalHost, 8080))
        return {-2,
                {},
                QStringLiteral("no network namespace (%1), and port 8080 is taken")
                    .arg(probe.err.trimmed())};
    port.close();
    *where = QStringLiteral("this machine's loopback");
    return runTool(QStringLiteral("bash"), {"recipe.sh"}, environment, folder, {}, 180000);
}

} // namespace

class TestReadmeRecipes : public QObject {
    Q_OBJECT
private slots:
    void everyMarkedBlockIsAShellRecipe();
    void simulatorRecipeReachesEveryProgram();
};

void TestReadmeRecipes::everyMarkedBlockIsAShellRecipe()
{
    QFile readme(QStringLiteral(VESK_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    // A marker that does not stand right before a ```sh block would leave its recipe short.
    QCOMPARE(readmeBlocks().size(), text.count(QStringLiteral("<!-- recipe: ")));
    QVERIFY(!recipeScript(QStringLiteral("simulator")).isEmpty());
    for (const Block &block : readmeBlocks()) {
        const Run syntax = runTool(QStringLiteral("bash"), {"-n", "-c", block.text});
        QVERIFY2(syntax.code == 0, qPrintable(block.text + "\n" + syntax.describe()));
    }
}

void TestReadmeRecipes::simulatorRecipeReachesEveryProgram()
{
    // Not under /tmp, which the recipe gets a fresh one of.
    QTemporaryDir tree(QStringLiteral(VESK_BINARY_DIR "/tests/docs/recipe-XXXXXX"));
    QVERIFY(tree.isValid());
    for (const auto &[built, place] : TreePrograms)
        QVERIFY2(copyProgram(built, tree.filePath(place)), qPrintable(place));
    QVERIFY(QFile::copy(QStringLiteral(VESK_BINARY_DIR "/CMakeCache.txt"),
                        tree.filePath(QStringLiteral("build/CMakeCache.txt"))));

    QString where;
    const Run run = runRecipe(recipeScript(QStringLiteral("simulator")) + SimulatorRecipeEnd,
                              tree.path(), &where);
    if (run.code == -2)
        QSKIP(qPrintable(run.err));
    qInfo("ran in %s", qPrintable(where));
    QVERIFY2(run.code == 0, qPrintable(run.describe()));

    // vesk-cli found the simulated unit, stored the memory and read it back.
    QVERIFY2(run.out.contains(QStringLiteral("DA10")) && run.out.contains(QStringLiteral("50731")),
             qPrintable(run.out));
    QVERIFY2(run.out.count(QStringLiteral("\"CQ DE QZ\"")) >= 2, qPrintable(run.out));
    // vesk-web serves it, and the token the recipe made is taken.
    const QString units =
        run.out.section(QStringLiteral("\nunits: "), -1).section(QLatin1Char('\n'), 0, 0);
    const QJsonArray list = QJsonDocument::fromJson(units.toUtf8()).array();
    QVERIFY2(list.size() == 1, qPrintable(run.describe()));
    const QJsonObject unit = list.first().toObject();
    QCOMPARE(unit.value(QStringLiteral("state")).toString(), QStringLiteral("connected"));
    QCOMPARE(unit.value(QStringLiteral("serial")).toString(), QStringLiteral("50731"));
    // The window found it in the ports folder the recipe linked it into.
    QVERIFY2(run.out.contains(QStringLiteral("\nwindow: the unit on COM2\n")),
             qPrintable(run.describe()));
}

QTEST_GUILESS_MAIN(TestReadmeRecipes)
#include "tst_readmerecipes.moc"
