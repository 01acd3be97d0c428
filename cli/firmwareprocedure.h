// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the firmware commands share: the progress of the unit layer's firmware procedure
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
