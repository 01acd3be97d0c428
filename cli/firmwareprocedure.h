// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the firmware commands share: the program's side of the firmware procedure, its progress
// on standard error, and the way results and failures are told.

#include "cli.h"

#include "firmware/firmwarehost.h"
#include "firmware/firmwareimage.h"
#include "firmware/firmwarerules.h"
#include "firmware/firmwareupdate.h"
#include "firmware/toolrunner.h"
#include "port/terminal.h"
#include "state/delay.h"
#include "state/settings.h"
#include "unit/firmwarewords.h"

#include <QDir>
#include <QJsonObject>
#include <QTextStream>

namespace vesk::cli {

// The program's side of the firmware procedure: the port of its own session, given up for the
// programmer's runs and taken back afterwards (the unit then resets and identifies itself
// again). It has no ticks to pause.
class CliHost : public FirmwareHost {
public:
    explicit CliHost(Context &context) : m_context(context) {}

    void closePort() override { m_context.releasePort(); }
    bool reopenPort(QString *why) override { return m_context.reclaimPort(why); }
    // The programmer opens the very device the session used.
    QString programmerPort() const override { return m_context.deviceName(); }

private:
    Context &m_context;
};

// The progress of the programmer's runs on standard error: one bar redrawn in place on a
// terminal, plain lines (one each tenth) for a log otherwise.
class ProgressReport {
public:
    ProgressReport() : m_terminal(isTerminal(stderr)), m_err(stderr) {}
    ~ProgressReport() { endBar(); }

    void started(const QString &port)
    {
        line(QStringLiteral("giving %1 to the programmer; the unit resets").arg(port));
    }

    // The runs are over: the results follow on lines of their own.
    void concluded() { endBar(); }

    // Reports the runs of update, which gives up port.
    void follow(FirmwareUpdate &update, const QString &port)
    {
        QObject::connect(&update, &FirmwareUpdate::started, &update,
                         [this, port] { started(port); });
        QObject::connect(&update, &FirmwareUpdate::concluded, &update, [this] { concluded(); });
        QObject::connect(&update, &FirmwareUpdate::progressed, &update,
                         [this](FirmwareStep step, int percent) { progressed(step, percent); });
    }

    void progressed(FirmwareStep step, int percent)
    {
        const QString name =
            step == FirmwareStep::ReadBack ? QStringLiteral("read-back") : QStringLiteral("write");
        const bool newStep = name != m_step;
        if (newStep)
            endBar();
        const bool nextTenth = newStep || percent / 10 != m_percent / 10;
        m_step = name;
        m_percent = percent;
        if (m_terminal)
            drawBar();
        else if (nextTenth)
            line(QStringLiteral("%1 %2%").arg(m_step).arg(percent));
    }

private:
    static constexpr int BarWidth = 30;

    void drawBar()
    {
        const int filled = m_percent * BarWidth / 100;
        const QString text = QStringLiteral("%1 [%2%3] %4%")
                                 .arg(m_step, -9)
                                 .arg(QString(filled, u'#'), QString(BarWidth - filled, u'.'))
                                 .arg(m_percent, 3);
        m_barShown = true;
        m_err << '\r' << text;
        m_err.flush();
    }

    void endBar()
    {
        if (m_barShown)
            m_err << '\n';
        m_err.flush();
        m_barShown = false;
    }

    void line(const QString &text)
    {
        endBar();
        m_err << text << '\n';
        m_err.flush();
    }

    bool m_terminal;
    QTextStream m_err;
    QString m_step;
    int m_percent = -1;
    bool m_barShown = false; // the terminal's last line is the bar
};

// What a firmware command prints: keys and texts, in the order of the plain output.
using Result = QList<QPair<QString, QString>>;

// Ends the program with exit code 1 unless outcome is a success with the unit (of model) back
// on its port; done says what a success achieved, kept (when given) where something the user
// needs afterwards is kept.
inline void checkOutcome(const Context &context, const QString &model,
                         const FirmwareOutcome &outcome, const QString &done,
                         const QString &kept = {})
{
    const QString message = firmwareFailureText(outcome, {model, context.portName(), done, kept});
    if (!message.isEmpty())
        fail(exitcode::UnitFailed, message);
}

// The upload baud rate the settings file gives.
inline qint32 uploadBaudOf(const Context &context)
{
    return readSettingsFile(QDir(context.folders().settings).filePath(SettingsFileName)).uploadBaud;
}

// One call of the procedure over the context's port, with its progress on standard error.
class Procedure {
public:
    explicit Procedure(Context &context)
        : m_context(context), m_unit(context.session().state()), m_host(context),
          m_update(m_unit, m_host, m_runner, m_timer)
    {
        m_unit.uploadBaud = uploadBaudOf(context);
        m_update.setProgramFolder(context.programFolder());
        m_update.setBackupFolder(context.folders().backups);
        m_progress.follow(m_update, context.deviceName());
    }

    const SharedState &unit() const { return m_unit; }
    FirmwareUpdate &update() { return m_update; }
    const FirmwareUpdate &update() const { return m_update; }

    // Ends the program with exit code 1 unless the outcome is a success with the unit back on
    // its port; done says what a success achieved, kept (when given) where something the user
    // needs afterwards is kept.
    void check(const FirmwareOutcome &outcome, const QString &done, const QString &kept = {})
    {
        checkOutcome(m_context, m_unit.deviceModel, outcome, done, kept);
    }

    // The backups as they lie after a call that put backup in place.
    void addBackups(Result &result, const QString &backup) const
    {
        result.append({QStringLiteral("backup"), QDir::toNativeSeparators(backup)});
        const QString old = m_update.oldBackupPath();
        if (backup == m_update.backupPath() && fileExists(old))
            result.append({QStringLiteral("old_backup"), QDir::toNativeSeparators(old)});
    }

private:
    Context &m_context;
    SharedState m_unit;
    CliHost m_host;
    ProcessToolRunner m_runner;
    WaitTimer m_timer;
    ProgressReport m_progress;
    FirmwareUpdate m_update;
};

// The plain output's texts start in one column, after the longest key.
inline constexpr int KeyColumn = 18;

inline void printResult(Context &context, const Result &result)
{
    if (context.json()) {
        QJsonObject document;
        for (const auto &[key, text] : result)
            document.insert(key, text);
        context.printJson(document);
        return;
    }
    for (const auto &[key, text] : result)
        context.print(QStringLiteral("%1 ").arg(key + u':', -KeyColumn) + text);
}

inline Result unitResult(const Context &context, const SharedState &unit)
{
    return {{QStringLiteral("port"), context.portName()},
            {QStringLiteral("model"), unit.deviceModel},
            {QStringLiteral("serial"), unit.serialText}};
}

// Asks question on standard error and reads the answer from standard input (a terminal): only
// "y" or "yes" is a yes.
inline bool answeredYes(const QString &question)
{
    QTextStream err(stderr);
    err << question << " [y/N] ";
    err.flush();
    const QString answer = QTextStream(stdin).readLine().trimmed().toLower();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// "firmware recover FILE --model M [--yes]" (recover.cpp).
Action parseRecover(const QStringList &arguments);

} // namespace vesk::cli
