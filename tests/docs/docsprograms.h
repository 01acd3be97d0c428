// SPDX-License-Identifier: GPL-3.0-or-later
// Running the tools the documentation tests use (groff, man, bash, the programs themselves) and
// reading the options a text names.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vesk::test {

// How one run ended, and what it wrote.
struct Run {
    int code = -1;
    QString out;
    QString err;

    QString describe() const
    {
        return QStringLiteral("exit %1, out: %2, err: %3").arg(code).arg(out, err);
    }
};

// Runs program to its end (at most timeoutMs), with input on its standard input.
inline Run
runTool(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        const QString &folder = {}, const QByteArray &input = {}, int timeoutMs = 60000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, QString::fromUtf8(process.readAllStandardOutput()),
                QStringLiteral("timed out; ") + QString::fromUtf8(process.readAllStandardError())};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// The long options ("--name") a text names; a lone "--" is none.
inline QSet<QString> longOptions(const QString &text)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z0-9-]*"));
    QSet<QString> found;
    for (auto it = option.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

// The options of one set missing from another, for a message.
inline QString missing(const QSet<QString> &wanted, const QSet<QString> &present)
{
    QStringList names = (wanted - present).values();
    names.sort();
    return names.join(QLatin1Char(' '));
}

} // namespace vesk::test
