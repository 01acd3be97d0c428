// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "httpserver.h"

#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <functional>

namespace vesk::web {

// How browsers reach the server: directly on the listening address (or as localhost), or
// through a reverse proxy at the public URL. It decides which Host a request may name (a page
// of another site whose name was made to resolve to this server names its own: DNS
// rebinding), which Origin is the server's own, whether cookies need Secure, and who the
// client is.
class SiteAddress {
public:
    // The machine's addresses as they are now.
    using AddressSource = std::function<QList<QHostAddress>()>;
    static QList<QHostAddress> machineAddresses();

    SiteAddress() = default;
    // listen: the listening address (any address stands for each of the machine's, as own
    // gives them at each request: an address gained while the server runs counts at once);
    // tls: served over TLS; publicUrl: the origin browsers see through the proxy (may be
    // empty); trustedProxy: the one peer whose X-Forwarded-For is believed (may be null).
    SiteAddress(const QHostAddress &listen, bool tls, const QUrl &publicUrl,
                const QHostAddress &trustedProxy, AddressSource own = &machineAddresses);

    // True when the Host header names the listening address (one of the machine's current
    // ones for any address), localhost or the public URL's host (the port is not compared: a
    // foreign site's page names its own host).
    bool hostAllowed(const QByteArray &host) const;
    // A browser's request from another site: an Origin header that is present and is neither
    // the public URL's origin nor the scheme and Host the request was sent to.
    bool foreignOrigin(const HttpRequest &request) const;
    // Cookies carry Secure when the browser reaches the server over HTTPS.
    bool secureCookies() const;
    // The client's address: the peer, or for a request from the trusted proxy the last
    // address of its X-Forwarded-For (the one the proxy itself added).
    QHostAddress client(const HttpRequest &request) const;
    // A request straight from this machine: the server listens on loopback only, the peer is a
    // loopback address and not the trusted proxy, the request carries no header a proxy adds
    // (Forwarded, X-Forwarded-*, X-Real-IP, Via), and its Host names loopback (localhost or a
    // loopback address, not the public URL's host).
    bool fromThisMachine(const HttpRequest &request) const;

private:
    QList<QHostAddress> listening() const;

    QHostAddress m_listen;
    AddressSource m_own; // set when listening on any address
    bool m_tls = false;
    QByteArray m_publicOrigin; // "https://beacon.example" or empty
    QString m_publicHost;
    QHostAddress m_trustedProxy;
};

// The client's address of request: peer's, unless peer is trustedProxy and the request
// carries an X-Forwarded-For whose last entry is an address.
QHostAddress clientAddress(const HttpRequest &request, const QHostAddress &trustedProxy);

// "scheme://host[:port]" in lower case, the port only when it is not the scheme's own.
QByteArray originOf(const QUrl &url);

} // namespace vesk::web
