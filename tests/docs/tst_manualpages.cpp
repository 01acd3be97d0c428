// SPDX-License-Identifier: GPL-3.0-or-later
// The manual pages the package installs, against the programs they describe: groff, lexgrog
// and man read each page without a warning; every option a program's --help names is
// described in its page, and the page's OPTIONS and COMMANDS describe no option the program
// does not know.
#include "docsprograms.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace vesk::test;

namespace {

QProcessEnvironment manEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    environment.insert(QStringLiteral("MAN_DISABLE_SECCOMP"), QStringLiteral("1"));
    environment.remove(QStringLiteral("MANPAGER"));
    environment.remove(QStringLiteral("PAGER"));
    return environment;
}

// The page as plain text on very long lines without hyphenation, so that no option is split.
QString plainText(const QString &page)
{
    const Run run =
        runTool(QStringLiteral("groff"), {"-man", "-Tutf8", "-P-cbou", "-rLL=400n", "-rHY=0", page},
                manEnvironment());
    QString text = run.out;
    text.replace(QChar(0x2010), QLatin1Char('-')).replace(QChar(0x2212), QLatin1Char('-'));
    return text;
}

// The text of the page's sections with these headings (a heading stands alone at column 0).
QString sections(const QString &text, const QStringList &headings)
{
    static const QRegularExpression heading(QStringLiteral("^[A-Z][A-Z ]+$"));
    QString kept;
    bool keep = false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (heading.match(line).hasMatch())
            keep = headings.contains(line.trimmed());
        else if (keep)
            kept += line + QLatin1Char('\n');
    }
    return kept;
}

void addPageRows()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("page");
    const QString pages = QStringLiteral(VESK_MAN_PAGES_DIR);
    QTest::newRow("vesk") << QStringLiteral(VESK_PATH) << pages + "/vesk.1";
    QTest::newRow("vesk-cli") << QStringLiteral(VESK_CLI_PATH) << pages + "/vesk-cli.1";
#ifdef VESK_WEB_PATH
    QTest::newRow("vesk-web") << QStringLiteral(VESK_WEB_PATH) << pages + "/vesk-web.1";
#endif
    QTest::newRow("qzsim") << QStringLiteral(QZSIM_PATH) << pages + "/qzsim.1";
}

QString helpOf(const QString &program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return runTool(program, {QStringLiteral("--help")}, environment).out;
}

} // namespace

class TestManualPages : public QObject {
    Q_OBJECT
private slots:
    void groffReadsThePageWithoutWarnings_data() { addPageRows(); }
    void groffReadsThePageWithoutWarnings();
    void manAndLexgrogReadThePage_data() { addPageRows(); }
    void manAndLexgrogReadThePage();
    void pageDescribesEveryOptionOfTheHelp_data() { addPageRows(); }
    void pageDescribesEveryOptionOfTheHelp();
    void pageDescribesNoOptionTheProgramLacks_data() { addPageRows(); }
    void pageDescribesNoOptionTheProgramLacks();
};

void TestManualPages::groffReadsThePageWithoutWarnings()
{
    QFETCH(QString, page);
    QVERIFY2(QFile::exists(page), qPrintable(page));
    const Run run =
        runTool(QStringLiteral("groff"), {"-ww", "-z", "-man", "-Tutf8", page}, manEnvironment());
    QVERIFY2(run.code == 0 && run.err.isEmpty(), qPrintable(run.describe()));
}

void TestManualPages::manAndLexgrogReadThePage()
{
    QFETCH(QString, program);
    QFETCH(QString, page);
    const QString name = QFileInfo(program).fileName();
    // lexgrog finds the NAME line that whatis and apropos show.
    const Run names = runTool(QStringLiteral("lexgrog"), {page}, manEnvironment());
    QVERIFY2(names.code == 0, qPrintable(names.describe()));
    QVERIFY2(names.out.contains(QStringLiteral("\"%1 - ").arg(name)), qPrintable(names.out));
    // man renders it whole, and says nothing on standard error.
    const Run shown = runTool(QStringLiteral("man"), {"-P", "cat", "-l", page}, manEnvironment());
    QVERIFY2(shown.code == 0 && shown.err.isEmpty(), qPrintable(shown.describe()));
    for (const char *heading : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO"})
        QVERIFY2(shown.out.contains(QLatin1String("\n") + heading + "\n"), heading);
}

void TestManualPages::pageDescribesEveryOptionOfTheHelp()
{
    QFETCH(QString, program);
    QFETCH(QString, page);
    const QSet<QString> help = longOptions(helpOf(program));
    QVERIFY2(help.contains(QStringLiteral("--help")), qPrintable(program));
    const QSet<QString> described = longOptions(plainText(page));
    QVERIFY2(described.contains(help), qPrintable("not in the page: " + missing(help, described)));
}

void TestManualPages::pageDescribesNoOptionTheProgramLacks()
{
    QFETCH(QString, program);
    QFETCH(QString, page);
    const QSet<QString> help = longOptions(helpOf(program));
    const QSet<QString> described = longOptions(
        sections(plainText(page), {QStringLiteral("SYNOPSIS"), QStringLiteral("OPTIONS"),
                                   QStringLiteral("COMMANDS")}));
    QVERIFY2(!described.isEmpty(), qPrintable(page));
    QVERIFY2(help.contains(described),
             qPrintable("the program does not know: " + missing(described, help)));
}

QTEST_GUILESS_MAIN(TestManualPages)
#include "tst_manualpages.moc"
