// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/serialport.h"

namespace vesk {

// Delivers arrivals from the event queue and hands out buffered bytes in portions.
// deliverArrival() counts the handlers running inside one another and postpones an arrival beyond
// the limit.
void SerialPort::raiseArrival()
{
    QMetaObject::invokeMethod(this, &SerialPort::deliverArrival, Qt::QueuedConnection);
}

QByteArray SerialPort::takeInput(QByteArray &buffer, int inputLength)
{
    // With a length of 10 and 25 bytes held, successive reads return 10, 10 and 5.
    const qsizetype n =
        inputLength > 0 ? qMin<qsizetype>(inputLength, buffer.size()) : buffer.size();
    const QByteArray taken = buffer.left(n);
    buffer.remove(0, n);
    if (!buffer.isEmpty())
        raiseArrival();
    return taken;
}

void SerialPort::deliverArrival()
{
    if (m_depth >= MaxNesting) {
        m_deferred = true;
        return;
    }
    ++m_depth;
    m_eventCode = portevent::Arrival;
    emit portEvent(portevent::Arrival);
    --m_depth;
    // One flag stands for however many arrivals were postponed; it is acted on when the outermost
    // handler has returned.
    if (m_depth == 0 && m_deferred) {
        m_deferred = false;
        raiseArrival();
    }
}

} // namespace vesk
