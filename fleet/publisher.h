// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mqttclient.h"
#include "topics.h"

#include "unit/keyingwatch.h"
#include "unit/unitconnection.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace vesk::fleet {

// A site's units on the broker (topics.h). What a unit reports is published when it changes:
// at once on the connection's signals, and from a look every LookMs for what the actions
// changed (memories, settings). Retained messages go out only when their payload differs from
// the last one sent; after every (re)connect to the broker everything is sent again: the
// site's status, each unit's state, memories, configuration and its Home Assistant discovery.
// The echo is batched (EchoBatchMs); each message the keying watch logs goes to UNIT/log. A
// unit is published once it has told its serial number.
class Publisher : public QObject {
    Q_OBJECT
public:
    static constexpr int LookMs = 1000;

    // say() gets one line for the log.
    Publisher(MqttClient &client, QString site, std::function<void(const QString &)> say,
              QObject *parent = nullptr);

    // keying may be null (the state then has no keying state).
    void addUnit(int number, UnitConnection *unit, KeyingWatch *keying);
    // The unit whose serial number is level on the topics; nullptr when none is.
    UnitConnection *unitAt(const QString &level, int *number = nullptr) const;
    const QString &site() const { return m_site; }

private:
    struct Watched {
        int number = 0;
        QPointer<UnitConnection> unit;
        QPointer<KeyingWatch> keying;
        QString level; // its topic level; empty until it told its serial number
        QByteArray state, memories, config, device;
        QString echo;
    };

    void republish();
    void look();
    void refresh(Watched &watched, bool everything);
    void send(const QByteArray &topic, const QByteArray &payload, bool retain);
    void flushEcho();
    static QByteArray logPayload(const KeyedEntry &entry);
    UnitReport report(const Watched &watched) const;

    MqttClient &m_client;
    QString m_site;
    std::function<void(const QString &)> m_say;
    QMap<int, Watched> m_units;
    QTimer m_look;
    QTimer m_echo;
};

} // namespace vesk::fleet
