// SPDX-License-Identifier: GPL-3.0-or-later
#include "firstpassword.h"

#include "requestbodies.h"
#include "webapi.h"

#include "state/folders.h"

#include <QFileInfo>
#include <QJsonObject>

#include <cstdio>

namespace vesk::web {

// Answers the two set-up requests, both of which begin with closed(), so that status() and setUp()
// agree on who may set the password. setUp() then goes through throttle, body, password rules and
// code in that order, and queues the hashing on m_hasher. The result comes back later in hashed(),
// which stores it, spends the code and logs the caller in. m_storing is true from the queued job
// to its result, so one password at a time is under way.
FirstPassword::FirstPassword(Credentials &credentials, WebAccess &access, const QByteArray &code,
                             QObject *parent)
    : QObject(parent), m_credentials(credentials), m_access(access), m_code(code),
      m_throttle([this] { return m_clock.elapsed(); })
{
    // m_throttle reads this clock through its lambda, so it has to run before the first request is
    // handled.
    m_clock.start();
}

QString FirstPassword::command() const
{
    return setPasswordCommand(QFileInfo(m_credentials.passwordPath()).path(), userDataFolder());
}

std::optional<HttpResponse> FirstPassword::closed(const HttpRequest &request)
{
    // Comes first, so a caller on another machine also gets the 409 once a password is stored.
    // Even a GET of the status can spend the code here.
    if (m_credentials.hasPassword()) {
        m_code.spend();
        return errorResponse(409, QStringLiteral("a password is set already: log in"));
    }
    // Tested before m_storing and the code, so the answer to a caller from elsewhere shows the
    // state of neither.
    if (!m_access.site().fromThisMachine(request))
        return errorResponse(
            403, QStringLiteral("the first password is set on the page only on the server's own "
                                "machine, at its loopback address and not through a proxy; or "
                                "set it on the server with %1")
                     .arg(command()));
    if (m_storing)
        return errorResponse(409, QStringLiteral("a password is being stored"));
    if (!m_code.open())
        return errorResponse(403, QStringLiteral("set-up is closed until vesk-web restarts: set "
                                                 "the password on the server with %1")
                                      .arg(command()));
    return std::nullopt;
}

HttpResponse FirstPassword::status(const HttpRequest &request)
{
    return jsonResponse(200, QJsonObject{{"needed", !closed(request)}});
}

void FirstPassword::setUp(const HttpRequest &request, const HttpResponder &respond)
{
    if (const auto refused = closed(request))
        return respond(*refused);
    const QHostAddress client = m_access.site().client(request);
    // A request turned away here never reaches m_code.check(), so it does not use up one of the
    // MaxWrong tries.
    if (const qint64 wait = m_throttle.waitMs(throttleSource(client)); wait > 0)
        return respond(tooSoon(wait, QStringLiteral("too many wrong set-up codes")));
    const auto body = setupBody(request.body);
    if (!body)
        return respond(errorResponse(400, body.error));
    // Judged before the code: a password that breaks the rules costs the caller neither a try nor
    // a throttle wait.
    if (const QString problem = passwordProblem((*body).password); !problem.isEmpty())
        return respond(errorResponse(400, problem));
    if (!m_code.check((*body).code))
        return wrongCode(client, respond);
    m_throttle.succeeded(throttleSource(client));
    const QString address = client.toString();
    // The callback runs after setUp() has returned, so it holds address and respond by value and
    // does not touch request.
    const bool queued = m_hasher.hash(
        (*body).password, [this, address, respond](const QByteArray &hash, const QString &why) {
            hashed(address, hash, why, respond);
        });
    // A job that is not queued never calls its callback, so the answer has to be given here.
    if (!queued)
        return respond(errorResponse(503, QStringLiteral("the password cannot be hashed now")));
    // Set only for a queued job. hashed() is what clears it, so setting it for a refused job would
    // leave set-up answering 409 until a restart.
    m_storing = true;
}

void FirstPassword::wrongCode(const QHostAddress &client, const HttpResponder &respond)
{
    // The throttle counts by the source of the request, while m_code is a single object for all
    // callers.
    m_throttle.failed(throttleSource(client));
    log(QStringLiteral("set-up@%1 wrong set-up code (%2 of %3)")
            .arg(client.toString())
            .arg(m_code.wrong())
            .arg(SetupCode::MaxWrong));
    // Asked after the check in setUp(), so it tells whether this wrong code was the last one
    // allowed.
    if (m_code.open())
        return respond(errorResponse(
            401, QStringLiteral("wrong set-up code: the right one is in vesk-web's log")));
    log(QStringLiteral("set-up closed after %1 wrong set-up codes, until vesk-web restarts: set "
                       "the password on the server with %2")
            .arg(SetupCode::MaxWrong)
            .arg(command()));
    respond(errorResponse(401, QStringLiteral("wrong set-up code: set-up is closed now, until "
                                              "vesk-web restarts; set the password on the server "
                                              "with %1")
                                   .arg(command())));
}

void FirstPassword::hashed(const QString &address, const QByteArray &hash, const QString &why,
                           const HttpResponder &respond)
{
    // Cleared before any of the returns below, so a failed attempt does not block the next one.
    m_storing = false;
    // The code is not spent on this path, nor when storing fails below: the caller may try again
    // with the same one.
    if (hash.isEmpty()) {
        log(QStringLiteral("set-up@%1 failed: %2").arg(address, why));
        return respond(errorResponse(500, why));
    }
    // Stored by --set-password while this one was hashed: that one stays.
    if (m_credentials.hasPassword()) {
        m_code.spend();
        return respond(
            errorResponse(409, QStringLiteral("a password was set meanwhile: log in with it")));
    }
    QString failed;
    if (!m_credentials.storePasswordHash(hash, &failed)) {
        log(QStringLiteral("set-up@%1 failed: %2").arg(address, failed));
        return respond(errorResponse(500, failed));
    }
    // Spent only once the hash is stored; spending it earlier would close set-up with no password
    // in place after a failed write.
    m_code.spend();
    log(QStringLiteral("set-up@%1 stored the first password in %2; logged in")
            .arg(address, m_credentials.passwordPath()));
    respond(m_access.firstLogin());
}

void FirstPassword::log(const QString &line) const
{
    std::fputs(("vesk-web: " + line + "\n").toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace vesk::web
