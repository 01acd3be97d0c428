// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "credentials.h"
#include "loginthrottle.h"
#include "setupcode.h"
#include "webaccess.h"

#include <QElapsedTimer>
#include <QObject>

namespace vesk::web {

// The first password, set on the page instead of with vesk-web --set-password: GET /api/setup
// says {"needed": true} to a caller who may set it, POST /api/setup {"code", "password"} stores
// it (the rules and the Argon2id hash of --set-password, hashed away from the event loop) and
// logs the caller in. It may be set only while no password is stored (the file is looked at
// with each request: one stored by --set-password meanwhile closes it), only by a request
// straight from this machine on a loopback listener (SiteAddress::fromThisMachine: never one
// through a proxy), and only with the set-up code of the server's log. Wrong codes wait as
// failed logins do (LoginThrottle); SetupCode::MaxWrong of them close it until a restart. Each
// stored password, wrong code and the closing are logged, never a code or a password.
//
//   open --wrong code--> open, or closed at the MaxWrong-th
//        --right code, a password that passes--> storing --stored--> spent (logged in)
//                                                        --a password appeared, or none
//                                                          could be written--> spent / open
//        --a password stored by another--> spent
class FirstPassword : public QObject {
    Q_OBJECT
public:
    // code: the set-up code; none (empty) keeps set-up closed.
    FirstPassword(Credentials &credentials, WebAccess &access, const QByteArray &code,
                  QObject *parent = nullptr);

    HttpResponse status(const HttpRequest &request);
    void setUp(const HttpRequest &request, const HttpResponder &respond);

private:
    // Why set-up is closed to this request; none while it is open. A stored password spends
    // the code.
    std::optional<HttpResponse> closed(const HttpRequest &request);
    void wrongCode(const QHostAddress &client, const HttpResponder &respond);
    // The command that sets the password on the server instead.
    QString command() const;
    void hashed(const QString &address, const QByteArray &hash, const QString &why,
                const HttpResponder &respond);
    void log(const QString &line) const;

    Credentials &m_credentials;
    WebAccess &m_access;
    SetupCode m_code;
    QElapsedTimer m_clock;
    LoginThrottle m_throttle;
    PasswordVerifier m_hasher;
    bool m_storing = false;
};

} // namespace vesk::web
