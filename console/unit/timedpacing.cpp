// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit/timedpacing.h"

#include "protocol/commands.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <utility>

namespace vesk {

// Runs a conversation on fixed pauses while arriving text is interpreted into shared values by the
// port's event handler. The waits depend on that handler running: begin() clears deviceFound, and
// the identification wait spins the event loop until the handler has set it, the port closes or
// the counter runs out.
TimedPacing::TimedPacing(SerialPort &port, SharedState &shared, MainValues &main, WaitTimer &wait,
                         Write write, QObject *parent)
    : UnitPacing(parent), m_port(port), m_shared(shared), m_main(main), m_wait(wait),
      m_write(std::move(write))
{
    connect(&m_port, &SerialPort::portEvent, this, &TimedPacing::HandlePortEvent);
}

void TimedPacing::setSilentPortWait(int limit, int stepMs)
{
    m_silentLimit = limit;
    m_silentStepMs = stepMs;
}

void TimedPacing::HandlePortEvent()
{
    if (m_port.commEvent() != portevent::Arrival)
        return;
    m_port.setInputLength(ReadLength);
    m_wait.Delay(50);
    const QString received = QString::fromLatin1(m_port.readInput());
    // Interpretation happens before either signal goes out, so listeners already find the new
    // values in the shared state.
    emit textsRead(interpretRead(received, m_shared, m_main));
    emit this->received(received);
}

void TimedPacing::begin(const UnitPlace &place)
{
    m_shared.comPort = qint16(place.comPort);
    m_main.deviceFound = 0;
    emit begun();
}

bool TimedPacing::waitForIdentification()
{
    int counter = 0;
    QTimer step;
    step.setTimerType(Qt::PreciseTimer);
    connect(&step, &QTimer::timeout, this, [&counter] { ++counter; });
    step.start(m_silentStepMs);
    // With limit 5 and 500 ms steps the loop gives up when the counter reaches 6, after about 3
    // seconds. The step timer also wakes the loop when the port is silent.
    while (m_main.deviceFound == 0 && counter <= m_silentLimit && m_port.isOpen())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return m_main.deviceFound != 0;
}

bool TimedPacing::reopened()
{
    // The flag is used up here, so it holds for one reopening only.
    if (!std::exchange(m_awaitOnReopen, false))
        return true;
    m_main.deviceFound = 0;
    return waitForIdentification();
}

bool TimedPacing::readParameters()
{
    m_wait.Delay(1000);
    for (const char letter : {'L', 'M', 'N', 'O'}) {
        if (!m_write(command::request(letter)))
            return false;
        m_wait.Delay(100);
    }
    return true;
}

} // namespace vesk
