// SPDX-License-Identifier: GPL-3.0-or-later
#include "device.h"

namespace qzsim {

namespace {
constexpr qint64 UsPerMs = 1000;
}

Device::Device(const DeviceOptions &options, QByteArray &flash, DeviceMemory &memory)
    : m_options(options), m_memory(memory),
      m_application(memory, options.keyingSpeedup, options.beacon),
      m_bootloader(flash, options.bootloaderFaults), m_random(options.seed)
{
    m_application.setIgnoresStores(options.ignoreStores);
}

void Device::reset(qint64 nowUs)
{
    m_mode = Mode::Booting;
    m_resetAtUs = nowUs;
    m_application.reset();
    m_bootloader.reset();
}

void Device::powerOff()
{
    m_mode = Mode::Off;
}

bool Device::inBootloaderWindow(qint64 nowUs) const
{
    return m_mode == Mode::Booting && !m_options.noBootloader &&
           nowUs - m_resetAtUs < m_options.bootloaderWindowMs * UsPerMs;
}

int Device::uartBaud(qint64 nowUs) const
{
    if (m_mode == Mode::Bootloader || inBootloaderWindow(nowUs))
        return m_options.bootloaderBaud;
    return m_mode == Mode::Running ? m_options.applicationBaud : 0;
}

QList<Output> Device::receive(const QByteArray &bytes, qint64 nowUs)
{
    switch (m_mode) {
    case Mode::Off:
        return {};
    case Mode::Booting:
        if (!inBootloaderWindow(nowUs))
            return {}; // still starting up: the bytes are lost
        [[fallthrough]];
    case Mode::Bootloader: {
        const QByteArray answer = m_bootloader.receive(bytes);
        m_applicationWritten = m_applicationWritten || m_bootloader.flashWritten();
        if (m_options.clearMemoriesOnWrite && m_bootloader.flashWritten()) {
            // As a firmware that lays out its EEPROM anew: empty texts, the default interval.
            for (int slot = 1; slot <= 4; ++slot)
                m_memory.memories[slot] = {QByteArray(), 5};
        }
        if (m_bootloader.spoken())
            m_mode = Mode::Bootloader;
        if (m_mode != Mode::Bootloader)
            return {}; // noise in the window goes unanswered
        const QList<Output> outputs{{nowUs, Output::Kind::Answer, answer}};
        if (m_bootloader.left())
            reset(nowUs); // the bootloader starts the application through a reset
        return outputs;
    }
    case Mode::Running:
        return fromApplication(m_application.receive(bytes, nowUs));
    }
    return {};
}

QList<Output> Device::advance(qint64 nowUs)
{
    if (m_mode == Mode::Running)
        return fromApplication(m_application.advance(nowUs));
    if (m_mode != Mode::Booting || nowUs < m_resetAtUs + m_options.bootMs * UsPerMs)
        return {};
    m_mode = Mode::Running;
    if (!applicationPresent())
        return {}; // a broken application starts nothing, not even the UART
    m_application.powerUp(nowUs);
    // A glitch of the UART or the adapter as the unit comes up, not a word of the application.
    QList<Output> outputs{{nowUs, Output::Kind::Identification, m_options.resetNoise}};
    outputs += fromApplication({{nowUs, Output::Kind::Identification, m_options.identification}});
    return outputs;
}

std::optional<qint64> Device::nextDeadline() const
{
    if (m_mode == Mode::Running)
        return m_application.nextDeadline();
    if (m_mode != Mode::Booting)
        return std::nullopt;
    return m_resetAtUs + m_options.bootMs * UsPerMs;
}

QList<Output> Device::fromApplication(QList<Output> outputs)
{
    if (m_options.silent || !applicationPresent())
        return {};
    for (Output &output : outputs) {
        if (output.kind == Output::Kind::Identification)
            continue;
        if (output.kind == Output::Kind::Answer)
            output.atUs += m_options.replyDelayMs * UsPerMs;
        if (m_options.garble)
            output.bytes = garbled(output.bytes);
    }
    return outputs;
}

// Corrupts a record the way a noisy line does: some bytes replaced, some lost, some added.
QByteArray Device::garbled(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        const quint32 roll = m_random.bounded(8);
        if (roll == 0)
            continue;
        out += roll == 1 ? char(m_random.bounded(256)) : c;
        if (roll == 2)
            out += char(m_random.bounded(256));
    }
    return out;
}

} // namespace qzsim
