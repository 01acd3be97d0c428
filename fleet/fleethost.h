// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {
class KeyingWatch;
class UnitConnection;
} // namespace vesk

namespace vesk::fleet {

// A request to the server the fleet runs in, and its answer.
struct HostRequest {
    QByteArray method;
    QByteArray path; // without the query
    QByteArray body;
    // Whether the request carries a live session or a token; asked only where it matters.
    std::function<bool()> authorised;
};
struct HostAnswer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers
};
// A JSON answer, never kept by a cache; an error's is {"error": message}.
HostAnswer jsonAnswer(int status, const QJsonObject &value);
HostAnswer errorAnswer(int status, const QString &message);

// What the broker side needs of the server it runs in. vesk-web's entry file makes one of its
// API: the units the site serves, the API's actions for the broker's commands (with the same
// checks, messages and queue as over HTTP), the events of the page's WebSocket, and a place in
// front of the server's own routes for the fleet's page.
class FleetHost : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(const HostAnswer &)>;
    // Answers the requests it takes; nothing for the others.
    using Route = std::function<std::optional<HostAnswer>(const HostRequest &)>;

    using QObject::QObject;

    // The unit numbered number and its keying watch; nullptr when there is no such unit.
    virtual UnitConnection *unit(int number) const = 0;
    virtual KeyingWatch *keying(int number) const = 0;
    // The largest body an action takes.
    virtual qint64 actionLimit() const = 0;
    // An action asked by the broker: request.path is the API's, /api/units/N/...
    virtual void perform(const HostRequest &request, Answer answer) = 0;
    // Sends event to every page on the WebSocket of events.
    virtual void broadcast(const QJsonObject &event) = 0;
    // Has route answer every request first; what it does not take goes on to the server's own
    // routes.
    virtual void routeFirst(Route route) = 0;

signals:
    // A unit was added (at the start, or when a later scan found it): unit(number) and
    // keying(number) hold it from now on.
    void unitAdded(int number);
};

} // namespace vesk::fleet
