// SPDX-License-Identifier: GPL-3.0-or-later
#include "firmware/programmeroutcome.h"

#include <QRegularExpression>

namespace vesk {

namespace {

// The part after the last ": " of the first output line holding marker ("... port /dev/ttyS0:
// Permission denied" -> "Permission denied"); empty when no line holds it.
QString detailAfter(const QString &output, QLatin1StringView marker)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(marker, Qt::CaseInsensitive))
            continue;
        // The last ": " is taken because the tool's prefix or the path may hold colons of their
        // own. A matching line without one yields an empty detail, and later lines are not tried.
        const qsizetype colon = line.lastIndexOf(QLatin1String(": "));
        return colon < 0 ? QString() : line.mid(colon + 2).trimmed();
    }
    return {};
}

QString withDetail(const QString &text, const QString &detail)
{
    return detail.isEmpty() ? text : text + QLatin1String(" (") + detail + QLatin1Char(')');
}

// The first line the tool marked as an error, without the tool's own prefix.
QString firstErrorLine(const QString &output)
{
    // Cuts up to the first colon only: "avrdude error: no reply" becomes "no reply", while
    // "avrdude: error: no reply" keeps "error: no reply".
    static const QRegularExpression prefix(QStringLiteral("^avrdude[^:]*:\\s*"));
    const QStringList lines = output.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        // Tested before the prefix is cut, since the word may stand in the prefix itself.
        if (line.contains(QLatin1String("error"), Qt::CaseInsensitive))
            return line.remove(prefix);
    }
    return {};
}

bool says(const QString &output, QLatin1StringView words)
{
    return output.contains(words, Qt::CaseInsensitive);
}

// avrdude's words for a unit that did not answer its attempts to get in sync.
bool saysUnreachable(const QString &output)
{
    return says(output, QLatin1String("not in sync")) ||
           says(output, QLatin1String("not responding"));
}

QString fromOutput(const ToolRun &run)
{
    // The first match wins, so the order of the tests decides the message: named causes come
    // before the general error line, and the bare exit status is left for output that matches
    // nothing. An output with both "not in sync" and "verification" is reported as a device that
    // did not answer.
    const QString &out = run.output;
    if (says(out, QLatin1String("cannot open port")) ||
        says(out, QLatin1String("can't open device")))
        return withDetail(
            QStringLiteral("the port could not be opened: it is busy, denied or missing"),
            detailAfter(out, QLatin1String("open")));
    // The marker for the detail is a single word of the phrase just found; detailAfter() takes the
    // first line holding it, in whatever letter case.
    if (says(out, QLatin1String("cannot set attributes for port")))
        return withDetail(QStringLiteral("the port could not be set up"),
                          detailAfter(out, QLatin1String("attributes")));
    if (says(out, QLatin1String("is not writeable")))
        return withDetail(QStringLiteral("the backup file could not be written"),
                          detailAfter(out, QLatin1String("is not writeable")));
    if (says(out, QLatin1String("is not readable")))
        return withDetail(QStringLiteral("the firmware file could not be read"),
                          detailAfter(out, QLatin1String("is not readable")));
    if (saysUnreachable(out))
        return QStringLiteral("the device did not answer the programmer (no bootloader, wrong "
                              "port or wrong baud rate)");
    if (says(out, QLatin1String("verification")) || says(out, QLatin1String("mismatch")))
        return QStringLiteral("verification failed: the device's flash does not match the file");
    if (says(out, QLatin1String("signature")))
        return QStringLiteral("the device's microcontroller is not an ATmega328P");
    const QString line = firstErrorLine(out);
    if (!line.isEmpty())
        return QStringLiteral("the programmer reported: ") + line;
    return QStringLiteral("the programmer ended with status %1").arg(run.exitCode);
}

} // namespace

bool programmerComplains(const QString &output)
{
    // Needs only the text so far, so it can be asked while the run is still going, unlike
    // programmerFailure(), which judges how the run ended.
    return says(output, QLatin1String("error")) || saysUnreachable(output);
}

QString programmerFailure(const ToolRun &run, int limitMs)
{
    switch (run.end) {
    case ToolRun::End::Exited:
        // Status 0 settles it as a success and the output is not looked at, even if it holds the
        // word "error".
        return run.exitCode == 0 ? QString() : fromOutput(run);
    case ToolRun::End::FailedToStart:
        return withDetail(QStringLiteral("the programmer avrdude could not be started"),
                          run.startError);
    case ToolRun::End::Stopped:
        // Rounded up to whole seconds, so the text never names less than the limit given: 120000
        // ms reads as 120 s, 120001 ms as 121 s.
        return QStringLiteral("the programmer did not finish within %1 s and was stopped")
            .arg((limitMs + 999) / 1000);
    case ToolRun::End::Crashed:
        return QStringLiteral("the programmer ended abnormally");
    case ToolRun::End::NotRun:
    case ToolRun::End::Running:
        break;
    }
    // A run that has not ended gets a text too, because an empty result would read as success.
    return QStringLiteral("the programmer did not run to its end");
}

} // namespace vesk
