// SPDX-License-Identifier: GPL-3.0-or-later
#include "fleethost.h"

#include <QJsonDocument>

namespace vesk::fleet {

// Builds JSON answers for the fleet's routes; errorAnswer wraps its message in an object and goes
// through jsonAnswer, so errors carry the same no-store header.
HostAnswer jsonAnswer(int status, const QJsonObject &value)
{
    HostAnswer answer;
    answer.status = status;
    answer.body = QJsonDocument(value).toJson(QJsonDocument::Compact);
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return answer;
}

HostAnswer errorAnswer(int status, const QString &message)
{
    return jsonAnswer(status, QJsonObject{{"error", message}});
}

} // namespace vesk::fleet
