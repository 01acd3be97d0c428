// SPDX-License-Identifier: GPL-3.0-or-later
#include "siteaddress.h"

#include <QNetworkInterface>

#include <algorithm>

namespace vesk::web {

namespace {

// The host name of a Host header value ("name:port", "[v6]:port", "name"), in lower case.
QString hostName(const QByteArray &host)
{
    const QString text = QString::fromLatin1(host).trimmed().toLower();
    if (text.startsWith(u'[')) {
        // For "[::1]:8080" the closing bracket is at index 4, so mid(1, 3) gives "::1". A bracket
        // that is not closed gives an empty name, which hostAllowed() refuses.
        const qsizetype close = text.indexOf(u']');
        return close < 0 ? QString() : text.mid(1, close - 1);
    }
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? text : text.left(colon);
}

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

// Loopback, also an IPv4 one written as IPv6 (::ffff:127.0.0.1).
bool loopback(const QHostAddress &address)
{
    bool mapped = false;
    // mapped becomes true for a plain IPv4 address too; ::1 has no IPv4 form and is judged by the
    // other branch.
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).isLoopback() : address.isLoopback();
}

bool forwarded(const HttpRequest &request)
{
    // The comparisons are in lower case, so they rely on the header names being stored in lower
    // case.
    for (const QByteArray &name : request.headers.keys())
        if (name == "forwarded" || name.startsWith("x-forwarded-") || name == "x-real-ip" ||
            name == "via")
            return true;
    return false;
}

} // namespace

QByteArray originOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == u"https" ? 443 : 80;
    QString host = url.host().toLower();
    // QUrl gives an IPv6 host without its brackets, but an Origin header carries them.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    QString origin = scheme + QStringLiteral("://") + host;
    if (url.port(defaultPort) != defaultPort)
        origin += u':' + QString::number(url.port());
    return origin.toLatin1();
}

QList<QHostAddress> SiteAddress::machineAddresses()
{
    return QNetworkInterface::allAddresses();
}

SiteAddress::SiteAddress(const QHostAddress &listen, bool tls, const QUrl &publicUrl,
                         const QHostAddress &trustedProxy, AddressSource own)
    : m_listen(listen), m_tls(tls), m_trustedProxy(trustedProxy)
{
    const bool any = listen == QHostAddress::Any || listen == QHostAddress::AnyIPv4 ||
                     listen == QHostAddress::AnyIPv6;
    // Kept only when listening on any address, so a set m_own also serves listening() and
    // fromThisMachine() as the sign of that case.
    if (any)
        m_own = std::move(own);
    if (publicUrl.isValid() && !publicUrl.host().isEmpty()) {
        m_publicOrigin = originOf(publicUrl);
        m_publicHost = publicUrl.host().toLower();
    }
}

bool SiteAddress::hostAllowed(const QByteArray &host) const
{
    const QString name = hostName(host);
    if (name.isEmpty())
        return false;
    if (name == u"localhost" || (!m_publicHost.isEmpty() && name == m_publicHost))
        return true;
    // QHostAddress reads literal addresses only and looks no name up, so a foreign name that
    // resolves to this machine is still refused here.
    const QHostAddress address(name);
    if (address.isNull())
        return false;
    const QList<QHostAddress> own = listening();
    return std::any_of(own.cbegin(), own.cend(),
                       [&](const QHostAddress &one) { return sameAddress(one, address); });
}

QList<QHostAddress> SiteAddress::listening() const
{
    return m_own ? m_own() : QList<QHostAddress>{m_listen};
}

bool SiteAddress::foreignOrigin(const HttpRequest &request) const
{
    const QByteArray origin = request.header("origin").toLower();
    // A request without an Origin header is not counted as foreign.
    if (origin.isEmpty())
        return false;
    if (!m_publicOrigin.isEmpty() && origin == m_publicOrigin)
        return false;
    const QByteArray host = request.header("host").toLower();
    const QByteArray own = (request.secure ? "https://" : "http://") + host;
    return host.isEmpty() || origin != own;
}

bool SiteAddress::secureCookies() const
{
    // Behind a proxy that ends TLS, m_tls is false although the browser uses HTTPS; the public
    // URL's scheme covers that case.
    return m_tls || m_publicOrigin.startsWith("https:");
}

QHostAddress SiteAddress::client(const HttpRequest &request) const
{
    return clientAddress(request, m_trustedProxy);
}

bool SiteAddress::fromThisMachine(const HttpRequest &request) const
{
    if (m_own || !loopback(m_listen) || !loopback(request.peer) || forwarded(request))
        return false;
    // A proxy running on this machine also has a loopback peer address, yet its clients may be
    // elsewhere.
    if (!m_trustedProxy.isNull() && sameAddress(request.peer, m_trustedProxy))
        return false;
    const QString name = hostName(request.header("host"));
    return name == u"localhost" || loopback(QHostAddress(name));
}

QHostAddress clientAddress(const HttpRequest &request, const QHostAddress &trustedProxy)
{
    // Any client can send X-Forwarded-For, so the header counts only when the peer is the proxy
    // itself.
    if (trustedProxy.isNull() || !sameAddress(request.peer, trustedProxy))
        return request.peer;
    const QList<QByteArray> hops = request.header("x-forwarded-for").split(',');
    const QHostAddress last(QString::fromLatin1(hops.last().trimmed()));
    return last.isNull() ? request.peer : last;
}

} // namespace vesk::web
