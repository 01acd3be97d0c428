// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "actiongate.h"
#include "credentials.h"
#include "eventhub.h"
#include "firstpassword.h"
#include "httpserver.h"
#include "linepace.h"
#include "webaccess.h"

#include "state/folders.h"
#include "unit/keyingwatch.h"
#include "unit/unitconnection.h"

#include <QElapsedTimer>
#include <QJsonValue>
#include <QMap>
#include <QObject>

namespace vesk::web {

// Where the server keeps its files and how it writes firmware.
struct WebConfig {
    QString programFolder; // avrdude is looked for here first
    Folders folders;       // backups are written to folders.backups
    qint32 uploadBaud = 57600;
    SiteAddress site; // how browsers reach the server
    qint64 sessionIdleMs = Sessions::DefaultIdleMs;
    QString dataFolder; // each unit's keying log lives in its "keying" folder; none when empty
    std::optional<qint64> silenceAfterMs; // the silence bound in place of the derived one
    QByteArray setupCode; // the code that lets the page set the first password; none when empty
};

// The JSON API under /api/, the WebSocket of events and the page's files. Who may use it is
// WebAccess's to say (Host, Origin, sessions, tokens, logins); each value is checked with
// vesk-cli's input rules before anything is queued for a unit. Each action is logged to standard
// error.
class WebApi : public QObject {
    Q_OBJECT
public:
    WebApi(Credentials &credentials, WebConfig config, QObject *parent = nullptr);

    // Units are named by number (their COM number); the API takes ownership.
    void addUnit(int number, UnitConnection *unit);
    UnitConnection *unit(int number) const { return m_units.value(number); }
    // The keying watch of unit number (a child of the unit); nullptr when there is no such unit.
    KeyingWatch *keying(int number) const { return m_keying.value(number); }
    QList<int> unitNumbers() const { return m_units.keys(); }

    HttpHandlers handlers();
    WebAccess &access() { return m_access; }
    // Whether the request carries a live session or a token.
    bool authorised(const HttpRequest &request) { return m_access.caller(request).has_value(); }
    // A request on /api/units/N/... from a caller that was checked elsewhere (the broker's
    // commands): the same checks, messages and queue as over HTTP.
    void perform(const HttpRequest &request, const Caller &who, const HttpResponder &respond);
    EventHub &events() { return m_events; }

    // What another part of the program adds to each unit's summary (GET /api/units and the
    // "unit" events) and to its info (GET /api/units/N, which has the keys of vesk-cli --json
    // info), and GET routes of its own under /api/units/N/WHAT, answered at once.
    using UnitJsonPart = std::function<void(int number, QJsonObject &json)>;
    void addSummaryJson(UnitJsonPart part) { m_summaryParts.append(std::move(part)); }
    void addInfoJson(UnitJsonPart part) { m_infoParts.append(std::move(part)); }
    using UnitGetRoute = std::function<HttpResponse(int number, const QByteArray &query)>;
    void addUnitRoute(const QByteArray &what, UnitGetRoute route)
    {
        m_getRoutes.insert(what, std::move(route));
    }

    // The largest body each request takes.
    static qint64 bodyLimit(const QByteArray &method, const QByteArray &path);
    static constexpr qint64 JsonLimit = 4 * 1024;
    static constexpr qint64 MemoryFileLimit = 16 * 1024;
    // A 32 KB image as Intel HEX in records of 16 bytes or more, with CR LF line ends.
    static constexpr qint64 FirmwareLimit = 100 * 1024;

    // The security headers every response carries.
    static QList<QPair<QByteArray, QByteArray>> securityHeaders();

signals:
    // A unit was added, at the start or when a later scan found it: unit(number) and
    // keying(number) hold it from now on.
    void unitAdded(int number);

private:
    void handle(const HttpRequest &request, const HttpResponder &respond);
    // The early check of a request whose head is in: its origin and its credentials.
    std::optional<HttpResponse> admit(const HttpRequest &head);
    HttpResponse upgrade(const HttpRequest &request);
    void unitRoute(const HttpRequest &request, const QList<QByteArray> &parts, const Caller &who,
                   const HttpResponder &respond);
    void firmware(UnitConnection *unit, int number, const HttpRequest &request, const Caller &who,
                  const HttpResponder &respond);
    // POST .../firmware?recover=yes&model=DA10: the image through the bootloader of a unit that
    // never identifies itself (webrecovery.cpp).
    void recover(UnitConnection *unit, int number, const QString &image, qint64 bytes,
                 const QString &model, bool confirmed, const Caller &who,
                 const HttpResponder &respond);
    // Queues work on the unit when the gate lets it; its response, or the failure, answers the
    // request. A long action (a firmware run) is refused with 409 while another one waits or
    // runs; so is a short one on the unit of a running long action.
    enum class Length { Short, Long };
    void act(UnitConnection *unit, const Caller &who, const QString &what,
             std::function<HttpResponse(UnitConnection &)> work, const HttpResponder &respond,
             Length length = Length::Short);
    bool unitsIdle() const;
    // A firmware run (a write or a recovery) of unit number begins or has ended: told to the
    // page, which shows the unit as being updated meanwhile, and logged with its outcome.
    void runStarted(int number);
    void runEnded(int number, const UnitConnection &unit, const QString &outcome, bool ok);
    // GET /api/units's object for one unit: its summary, its keying and, while its port answers
    // only its bootloader, "bootloader_only": true (webbootloader.cpp).
    QJsonObject summaryOf(int number) const;
    enum class BootloaderLook { Unknown, Looking, Answers, Silent };
    void connectAttemptEnded(int number);
    void lookForBootloader(int number);
    void setBootloader(int number, BootloaderLook look);
    void log(const Caller &who, const QString &unit, const QString &what) const;
    // A request refused (an answer of 400 or above on /api/) is logged with the reason given, at
    // LinePace's rate: the lines left out are counted in the next one.
    void logRefusal(const HttpRequest &request, const HttpResponse &response);

    Credentials &m_credentials;
    WebConfig m_config;
    EventHub m_events;
    WebAccess m_access;
    FirstPassword m_firstPassword;
    QMap<int, UnitConnection *> m_units;
    QMap<int, KeyingWatch *> m_keying;
    ActionGate m_gate;
    UnitConnection *m_longUnit = nullptr; // the unit of the long action
    QMap<int, BootloaderLook> m_bootloaders;
    bool m_looking = false;                   // a look for a bootloader holds the gate
    QList<std::function<void()>> m_afterLook; // firmware requests held until it ends
    QList<UnitJsonPart> m_summaryParts, m_infoParts;
    QMap<QByteArray, UnitGetRoute> m_getRoutes;
    LinePace m_refusalPace;
    QElapsedTimer m_refusalClock;
};

// Responses of the API.
HttpResponse jsonResponse(int status, const QJsonValue &value);
HttpResponse errorResponse(int status, const QString &message);

} // namespace vesk::web
