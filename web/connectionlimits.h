// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QString>

namespace vesk::web {

// How many connections the server holds at once, in total and from one client address (an
// IPv6 client by its /64 network, which a single host can fill with addresses). A connection is
// counted from its accept (TLS handshake included) until its socket is gone.
class ConnectionLimits {
public:
    static constexpr int MaxTotal = 256;

    ConnectionLimits(int total, int perAddress) : m_total(total), m_perAddress(perAddress) {}
    // For a process that may open `descriptors` files: half of them for connections (the rest
    // for the units, the files and the program itself), at most MaxTotal; a quarter of those
    // from one address.
    static ConnectionLimits forDescriptors(qint64 descriptors);

    // Counts a new connection from address; false, and nothing counted, when it would exceed a
    // bound. A null address is counted in the total only (the trusted proxy's connections,
    // whose clients are counted by their forwarded address).
    bool open(const QHostAddress &address);
    void close(const QHostAddress &address);
    bool full() const { return m_open >= m_total; }

    int total() const { return m_open; }
    int totalLimit() const { return m_total; }
    int perAddressLimit() const { return m_perAddress; }
    int from(const QHostAddress &address) const { return m_byAddress.value(key(address)); }

    // What addresses are counted under: IPv4 (also mapped into IPv6) whole, IPv6 by its /64.
    static QString key(const QHostAddress &address);

private:
    int m_total;
    int m_perAddress;
    int m_open = 0;
    QHash<QString, int> m_byAddress;
};

} // namespace vesk::web
