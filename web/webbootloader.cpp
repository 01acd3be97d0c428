// SPDX-License-Identifier: GPL-3.0-or-later
// The look for a bootloader on the port of a unit that does not identify itself: once the port
// opens and nothing identifies itself there, the programmer reads the chip's signature (nothing
// else) through the same gate as every firmware run, and a unit whose bootloader answers is
// listed with "bootloader_only", for the page to offer its recovery. One look per time the
// port comes: the next comes only once the port was gone or the unit identified itself.
#include "webapi.h"

#include "jsonvalues.h"
#include "keyingjson.h"

#include "firmware/firmwareupdate.h"
#include "firmware/toolrunner.h"
#include "state/delay.h"

#include <QTimer>

namespace vesk::web {

QJsonObject WebApi::summaryOf(int number) const
{
    const UnitConnection *unit = m_units.value(number);
    QJsonObject summary = withKeying(unitSummary(number, *unit), keying(number));
    if (m_bootloaders.value(number) == BootloaderLook::Answers &&
        unit->state() != UnitConnection::State::Connected)
        summary.insert(QStringLiteral("bootloader_only"), true);
    for (const UnitJsonPart &part : m_summaryParts)
        part(number, summary);
    return summary;
}

// A look of the watch has ended: a silent port is looked at once.
void WebApi::connectAttemptEnded(int number)
{
    const UnitConnection *unit = m_units.value(number);
    if (unit->state() == UnitConnection::State::Connected || !unit->silentPort())
        return setBootloader(number, BootloaderLook::Unknown);
    if (m_bootloaders.value(number) == BootloaderLook::Unknown)
        lookForBootloader(number);
}

void WebApi::lookForBootloader(int number)
{
    UnitConnection *unit = m_units.value(number);
    const QString programFolder = m_config.programFolder;
    const auto look = [this, number, unit, programFolder] {
        BootloaderLook found = BootloaderLook::Unknown;
        // Never on a unit that has identified itself meanwhile.
        if (unit->state() == UnitConnection::State::Waiting && unit->silentPort()) {
            SharedState shared;
            ProcessToolRunner runner;
            WaitTimer timer;
            FirmwareUpdate update(shared, *unit, runner, timer);
            update.setProgramFolder(programFolder);
            const BootloaderProbe probe = update.probeBootloader();
            found = probe.identified ? BootloaderLook::Unknown
                    : probe.answered ? BootloaderLook::Answers
                                     : BootloaderLook::Silent;
            log(Caller{QStringLiteral("watch"), QStringLiteral("server"), {}}, unit->place().name(),
                probe.answered ? QStringLiteral("bootloader answers; nothing identifies itself")
                               : QStringLiteral("no bootloader answers: ") + probe.why);
        }
        m_looking = false;
        m_gate.longFinished();
        m_longUnit = nullptr;
        setBootloader(number, found);
        m_gate.finished();
        // The firmware requests that came during the look.
        for (const std::function<void()> &held : std::exchange(m_afterLook, {}))
            held();
    };
    // A firmware run under way or waiting: the next look of the watch tries again.
    if (!m_gate.submitLong([this, look] { QTimer::singleShot(0, this, look); }))
        return;
    m_looking = true;
    m_longUnit = unit;
    m_bootloaders.insert(number, BootloaderLook::Looking);
}

void WebApi::setBootloader(int number, BootloaderLook look)
{
    const bool answered = m_bootloaders.value(number) == BootloaderLook::Answers;
    m_bootloaders.insert(number, look);
    if (answered == (look == BootloaderLook::Answers))
        return;
    QJsonObject event = summaryOf(number);
    event.insert(QStringLiteral("event"), QStringLiteral("unit"));
    event.insert(QStringLiteral("bootloader_only"), look == BootloaderLook::Answers);
    m_events.broadcast(event);
}

} // namespace vesk::web
