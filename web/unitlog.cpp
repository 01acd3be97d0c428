// SPDX-License-Identifier: GPL-3.0-or-later
#include "unitlog.h"

#include "port/portscan.h"

namespace vesk::web {

UnitLog::UnitLog(int number, UnitConnection &unit, Say say)
    : QObject(&unit), m_number(number), m_unit(unit), m_say(std::move(say))
{
    connect(&unit, &UnitConnection::stateChanged, this, [this](UnitConnection::State state) {
        if (state == UnitConnection::State::Connected)
            connected();
    });
    connect(&unit, &UnitConnection::portLost, this, [this](const QString &why, bool news) {
        if (!news)
            return;
        m_say(QStringLiteral("%1: the unit is lost (%2); waiting for it").arg(name(), why));
        // No text from reason() equals "lost", so the first failed attempt after a loss is told
        // with its reason.
        m_toldWaiting = QStringLiteral("lost");
    });
    connect(&unit, &UnitConnection::trialEnded, this, [this](bool ready) {
        // A successful attempt needs no line here, as the Connected state leads to connected().
        if (!ready)
            waiting();
    });
    connect(&unit, &UnitConnection::moved, this, [this](int from, int to) {
        m_say(QStringLiteral("unit %1: the unit lost on COM%2 identified itself on COM%3, served "
                             "there now")
                  .arg(m_number)
                  .arg(from)
                  .arg(to));
    });
}

QString UnitLog::name() const
{
    return QStringLiteral("unit %1 on %2").arg(m_number).arg(m_unit.place().name());
}

QString UnitLog::reason(UnitConnection &unit)
{
    // The order matters: a silent port did open, so it is told apart before the open error is
    // asked for. What fits neither case is put down to the parameter requests.
    if (unit.silentPort())
        return QStringLiteral("the port opens, but nothing identified itself there within %1 s")
            .arg(IdentificationWaitMs / 1000.0);
    const QString system = unit.port().isOpen() ? QString() : unit.port().openErrorText();
    if (!system.isEmpty())
        return QStringLiteral("the port does not open: ") + system;
    return QStringLiteral("the unit did not answer the requests for its parameters");
}

void UnitLog::waiting()
{
    const QString why = reason(m_unit);
    // Reconnect attempts go on failing for the same reason; only a changed reason makes a new
    // line.
    if (why == m_toldWaiting)
        return;
    m_toldWaiting = why;
    m_say(QStringLiteral("%1: waiting for the unit: %2").arg(name(), why));
}

void UnitLog::connected()
{
    const SharedState &unit = m_unit.unit();
    const QString serial = unit.serialText;
    QString line = QStringLiteral("%1: connected: %2 S/N %3, firmware %4")
                       .arg(name(), unit.deviceModel, serial, unit.firmwareVersion);
    // m_lastSerial outlives a loss, so a unit swapped meanwhile is noticed. It must be compared
    // before it is overwritten below, and it is empty at the first connection.
    if (!m_lastSerial.isEmpty() && serial != m_lastSerial)
        line += QStringLiteral(" (another unit: S/N %1 was here before)").arg(m_lastSerial);
    m_say(line);
    m_lastSerial = serial;
    // Forgetting the told reason lets the next wait be logged even if its reason is the same as
    // before this connection.
    m_toldWaiting.clear();
}

} // namespace vesk::web
