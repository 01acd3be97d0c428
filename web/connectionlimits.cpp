// SPDX-License-Identifier: GPL-3.0-or-later
#include "connectionlimits.h"

#include <algorithm>

namespace vesk::web {

// Counts open connections in total and per address key, and refuses a new one at either bound.
// Each successful open() needs one close() with the same address, null included, because that
// picks the counter to lower. With 1024 descriptors, forDescriptors() gives 256 in total (512
// clamped) and 64 from one address.
ConnectionLimits ConnectionLimits::forDescriptors(qint64 descriptors)
{
    const int total = int(std::clamp<qint64>(descriptors / 2, 4, MaxTotal));
    return {total, std::max(2, total / 4)};
}

bool ConnectionLimits::open(const QHostAddress &address)
{
    if (address.isNull()) {
        if (full())
            return false;
        ++m_open;
        return true;
    }
    int &count = m_byAddress[key(address)];
    if (m_open >= m_total || count >= m_perAddress) {
        // The lookup above inserted a zero for an unseen address; without this, refused addresses
        // would stay in the hash.
        if (count == 0)
            m_byAddress.remove(key(address));
        return false;
    }
    ++count;
    ++m_open;
    return true;
}

void ConnectionLimits::close(const QHostAddress &address)
{
    if (address.isNull()) {
        m_open = std::max(0, m_open - 1);
        return;
    }
    const auto found = m_byAddress.find(key(address));
    if (found == m_byAddress.end())
        return;
    --m_open;
    if (--*found <= 0)
        m_byAddress.erase(found);
}

QString ConnectionLimits::key(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4).toString();
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address.toString();
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace vesk::web
