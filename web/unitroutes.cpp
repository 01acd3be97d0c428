// SPDX-License-Identifier: GPL-3.0-or-later
// The routes under /api/units: each request is checked whole with vesk-cli's input rules, then
// queued on its unit as one action whose wire traffic is that of the matching vesk-cli command.
#include "webapi.h"

#include "jsonvalues.h"
#include "keyingjson.h"

#include "firmware/firmwareimage.h"
#include "protocol/commands.h"
#include "protocol/inputrules.h"
#include "protocol/memoryfile.h"
#include "unit/unitactions.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace vesk::web {

namespace {

QJsonObject memoryJson(int slot, const MemorySnapshot::Memory &memory)
{
    return {{"slot", slot}, {"text", memory.text}, {"repeat", memory.repeat}};
}

// Reads what the connection holds and asks the unit nothing, so callers run readUnitSettings() or
// changeUnitSettings() first.
QJsonObject configJson(UnitConnection &unit)
{
    return {{"output_mode", unit.unit().outputMode},
            {"reverse", unit.unit().speedReverse != 0},
            {"tone", unit.toneFrequency()}};
}

HttpResponse ok(const QJsonValue &value)
{
    return jsonResponse(200, value);
}

// A number from 1 to 3 digits; 0 otherwise.
int routeNumber(const QByteArray &part)
{
    // "7" and "999" pass, while "07", "1000" and "1a" give 0. A unit therefore has to be added
    // under a number from 1 to 999 to be reached by a route.
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,2}$"));
    return digits.match(QString::fromLatin1(part)).hasMatch() ? part.toInt() : 0;
}

} // namespace

// Takes over unit and ties it to the rest of the API: the gate is told when its attempts and
// actions end, a keying watch is made for it, and the event stream follows both. The handlers
// capture the number, so it must stay the unit's key in m_units and m_keying.
void WebApi::addUnit(int number, UnitConnection *unit)
{
    unit->setParent(this);
    m_units.insert(number, unit);
    // A reconnect attempt that ends may be what a waiting firmware run waits for; one that
    // found a silent port has its bootloader looked for.
    connect(unit, &UnitConnection::trialEnded, this, [this, number] {
        m_gate.finished();
        connectAttemptEnded(number);
    });
    // A unit that identifies itself makes any earlier finding about its bootloader out of date.
    connect(unit, &UnitConnection::identified, this,
            [this, number] { setBootloader(number, BootloaderLook::Unknown); });
    // So do the connection's own actions, such as the keying watch's memory reads.
    connect(unit, &UnitConnection::actionEnded, this, [this] { m_gate.finished(); });
    // Without a data folder the watch gets a null log. Otherwise each unit has its own file, such
    // as keying/unit-2.log, so a unit's number decides which log it continues.
    auto log = m_config.dataFolder.isEmpty()
                   ? nullptr
                   : std::make_unique<KeyingLog>(
                         QDir(m_config.dataFolder)
                             .filePath(QStringLiteral("keying/unit-%1.log").arg(number)));
    // The watch is a child of unit and is destroyed with it; m_keying holds only a plain pointer.
    auto *watch = new KeyingWatch(*unit, std::move(log), unit);
    watch->setSilenceAfter(m_config.silenceAfterMs);
    m_keying.insert(number, watch);
    connect(watch, &KeyingWatch::statusChanged, this, [this, number](const KeyingStatus &status) {
        m_events.broadcast(keyingEvent(number, status));
    });
    // A function is handed over instead of a finished summary, so the summary is built from the
    // unit's state at the time of the call.
    m_events.watch(number, unit, [this, number] { return summaryOf(number); });
    // Emitted last, so that a directly connected slot already finds the unit and its watch
    // registered.
    emit unitAdded(number);
}

// After the part that led here, parts holds the unit number, the resource name and a slot or file
// name. The routes are tried in order, and each match returns. Bodies and slots are checked before
// act(), so a bad one is answered with 400 and nothing is queued. The actions run from a queue, so
// their lambdas capture checked values by copy and never request or parts.
void WebApi::unitRoute(const HttpRequest &request, const QList<QByteArray> &parts,
                       const Caller &who, const HttpResponder &respond)
{
    const QByteArray &method = request.method;
    if (parts.size() == 1) {
        if (method != "GET")
            return respond(errorResponse(405, QStringLiteral("GET only")));
        QJsonArray list;
        for (auto it = m_units.cbegin(); it != m_units.cend(); ++it)
            list.append(summaryOf(it.key()));
        return respond(ok(list));
    }
    const int number = routeNumber(parts[1]);
    UnitConnection *unit = m_units.value(number);
    // The number comes from the URL, so at most 16 bytes of it are repeated in the answer.
    if (!unit)
        return respond(errorResponse(
            404, QStringLiteral("no unit %1").arg(QString::fromLatin1(parts[1].left(16)))));
    // value() gives an empty name when there is no third part, where an index would be out of
    // range.
    const QByteArray what = parts.value(2);
    // PUT on memories/5 becomes "PUT memories M" and GET on memories becomes "GET memories". The M
    // stands for one or more further parts, so the routes using it also test slotPart, which is
    // positive only for exactly four parts.
    const QByteArray route = method + ' ' + what + (parts.size() > 3 ? " M" : "");
    const int slotPart = parts.size() == 4 ? 3 : -1;

    // An empty third part would give the same text "GET ", hence the test of the size.
    if (route == "GET " && parts.size() == 2)
        return act(
            unit, who, QStringLiteral("info"),
            [this, number](UnitConnection &u) {
                // The identity, output mode and knob direction are what the connection read at
                // connect and read back after each change it made. The speed follows the
                // unit's knob and a send with its own tone leaves that tone set, so those two
                // are asked for.
                u.ask(command::request('M'));
                u.ask(command::request('O'));
                QJsonObject info =
                    withKeying(unitInfo(number, u, m_config.folders), keying(number));
                // Each registered part adds to info in place, after the keying fields are in, and
                // runs within the unit's action.
                for (const UnitJsonPart &part : m_infoParts)
                    part(number, info);
                return ok(info);
            },
            respond);
    if (route == "GET memories")
        return act(
            unit, who, QStringLiteral("memory get"),
            [](UnitConnection &u) {
                QJsonArray list;
                // Slots count from 1, and UnitMemoryCount itself is included. All of them are
                // fetched within one action.
                for (int slot = 1; slot <= UnitMemoryCount; ++slot)
                    list.append(memoryJson(slot, fetchUnitMemory(u, slot)));
                return ok(list);
            },
            respond);
    if ((route == "PUT memories M" || route == "POST play M") && slotPart > 0) {
        const auto slot = checkSlot(QString::fromLatin1(parts[slotPart].left(16)));
        if (!slot)
            return respond(errorResponse(400, slot.error));
        // Playing needs no body, so it branches off before jsonBody(), which would refuse an empty
        // one.
        if (what == "play")
            return act(
                unit, who, QStringLiteral("play %1").arg(*slot),
                [slot = *slot](UnitConnection &u) {
                    return ok(QJsonObject{{"slot", slot}, {"text", playUnitMemory(u, slot).text}});
                },
                respond);
        const auto body = jsonBody(request.body);
        if (!body)
            return respond(errorResponse(400, body.error));
        const auto memory = checkedMemory(*body);
        if (!memory)
            return respond(errorResponse(400, memory.error));
        return act(
            unit, who, QStringLiteral("memory set %1").arg(*slot),
            [slot = *slot, text = (*memory).text, repeat = (*memory).repeat](UnitConnection &u) {
                // The reply is built from the memory that setUnitMemory() returns, as the request
                // may have left repeat out.
                return ok(memoryJson(slot, setUnitMemory(u, slot, text, repeat)));
            },
            respond);
    }
    if (route == "POST send") {
        const auto body = jsonBody(request.body);
        if (!body)
            return respond(errorResponse(400, body.error));
        const auto send = checkedSend(*body);
        if (!send)
            return respond(errorResponse(400, send.error));
        return act(
            unit, who, QStringLiteral("send"),
            [send = *send](UnitConnection &u) {
                // speed and tone are optional in the request; the reply gives the values
                // sendUnitText() returns.
                const UnitKeying sent = sendUnitText(u, send.text, send.speed, send.tone);
                return ok(
                    QJsonObject{{"text", send.text}, {"speed", sent.speed}, {"tone", sent.tone}});
            },
            respond);
    }
    if (route == "GET config")
        return act(
            unit, who, QStringLiteral("config"),
            [](UnitConnection &u) {
                readUnitSettings(u);
                return ok(configJson(u));
            },
            respond);
    if (route == "PUT config") {
        const auto body = jsonBody(request.body);
        if (!body)
            return respond(errorResponse(400, body.error));
        const auto change = checkedSettings(*body);
        if (!change)
            return respond(errorResponse(400, change.error));
        return act(
            unit, who, QStringLiteral("config"),
            [change = *change](UnitConnection &u) {
                // The reply holds all three settings, including those the request did not name.
                changeUnitSettings(u, change);
                return ok(configJson(u));
            },
            respond);
    }
    if (route == "GET memory-file")
        return act(
            unit, who, QStringLiteral("memory export"),
            [](UnitConnection &u) {
                HttpResponse response;
                response.contentType = "text/plain; charset=utf-8";
                response.body = writeMemoryFile(fetchUnitSnapshot(u));
                // "attachment" makes a browser save the text under this name instead of showing
                // it.
                response.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                                  "attachment; filename=\"memories.txt\""));
                return response;
            },
            respond);
    if (route == "PUT memory-file") {
        // The whole file is parsed before anything is queued, so an error in its last line still
        // leaves the unit's memories untouched.
        const auto read = readMemoryFile(request.body);
        if (const auto *error = std::get_if<MemoryFileError>(&read))
            return respond(errorResponse(400, QStringLiteral("memory file: ") + error->text()));
        return act(
            unit, who, QStringLiteral("memory import"),
            [snapshot = std::get<MemorySnapshot>(read)](UnitConnection &u) {
                importUnitSnapshot(u, snapshot);
                return ok(QJsonObject{{"imported", true}});
            },
            respond);
    }
    // Registered routes answer at once, without act() and its queue. They come after the built-in
    // GET routes above, which therefore win over a registered one of the same name, but before
    // "log" below.
    if (method == "GET" && parts.size() == 3 && m_getRoutes.contains(what))
        return respond(m_getRoutes.value(what)(number, request.query));
    // The dereference relies on addUnit() having made a watch for each unit in m_units.
    if (route == "GET log")
        return respond(keyingLogResponse(number, *keying(number), request.query));
    if (route == "POST firmware")
        return firmware(unit, number, request, who, respond);
    if (route == "GET backups M" && slotPart > 0) {
        // The pattern admits no slash and no leading dot, so "../x.bkp" fails and a matching name
        // stays within the backups folder. It has no quote either, so the name can stand as it is
        // in the quoted header value below.
        static const QRegularExpression name(
            QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_-]{0,63}\\.(bkp|mem)$"));
        const QString file = QString::fromLatin1(parts[3]);
        QFile backup(QDir(m_config.folders.backups).filePath(file));
        // The name is tested first, so a file whose name does not match is never opened. Both
        // cases get the same 404.
        if (!name.match(file).hasMatch() || !backup.open(QIODevice::ReadOnly))
            return respond(errorResponse(404, QStringLiteral("no backup %1").arg(file.left(64))));
        log(who, unit->place().name(), QStringLiteral("backup %1 downloaded").arg(file));
        HttpResponse response;
        response.contentType = "application/octet-stream";
        // The reply is held in memory, so the read is bounded to 4194304 bytes.
        response.body = backup.read(4 * 1024 * 1024);
        response.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                          "attachment; filename=\"" + file.toLatin1() + '"'));
        return respond(response);
    }
    // A known name with another method also ends here: DELETE on memories gets 404, not the 405
    // that the unit list gives.
    respond(errorResponse(404, QStringLiteral("no such API route")));
}

} // namespace vesk::web
