// SPDX-License-Identifier: GPL-3.0-or-later
#include "webspots.h"

#include "onairjson.h"

#include <QJsonArray>

namespace vesk::web {

namespace {

// {"port": N, "entries": [...], "more": bool} of a watch's entries for query.
QJsonObject heardListJson(int number, const spots::OnAirWatch &watch,
                          const spots::HeardQuery &query)
{
    // Passed by address to entries(), which reports through it whether the list was cut; it starts
    // false and is read only after the call.
    bool more = false;
    QJsonArray entries;
    for (const spots::HeardEntry &entry : watch.entries(query.since, query.limit, &more))
        entries.append(spots::heardEntryJson(entry));
    return {{"port", number}, {"entries", entries}, {"more", more}};
}

} // namespace

// Call this before units are added, since signals emitted earlier are not replayed. The callbacks
// stored in api hold side by reference, so side must outlive their use.
void attachSpots(WebApi &api, spots::SpotSide &side)
{
    using namespace spots;
    QObject::connect(&api, &WebApi::unitAdded, &side, [&api, &side](int number) {
        side.addUnit(number, api.unit(number), api.keying(number));
    });
    QObject::connect(&side, &SpotSide::unitWatched, &api, [&api](int number, OnAirWatch *watch) {
        // With api as context object, the connection ends when either the watch or api is
        // destroyed, so the captured reference cannot dangle.
        QObject::connect(watch, &OnAirWatch::statusChanged, &api,
                         [&api, number](const OnAirStatus &status) {
                             QJsonObject event = onAirJson(status);
                             // Inserted after the status keys, so these two win over equal names:
                             // unit 3 sends "event": "on_air" and "port": 3.
                             event.insert("event", "on_air");
                             event.insert("port", number);
                             api.events().broadcast(event);
                         });
        QObject::connect(watch, &OnAirWatch::heard, &api, [&api, number](const HeardEntry &entry) {
            QJsonObject event = heardEntryJson(entry);
            event.insert("event", "heard");
            event.insert("port", number);
            api.events().broadcast(event);
        });
    });
    // The summary has the on-air keys beside its own; the info has them as "on_air", as
    // vesk-cli --json info does.
    api.addSummaryJson([&side](int number, QJsonObject &json) {
        // A unit without a watch keeps its summary as it was, with no on-air keys.
        if (const OnAirWatch *watch = side.watch(number)) {
            const QJsonObject onAir = onAirJson(watch->status());
            // insert() replaces the value of a key that is already in the summary.
            for (auto it = onAir.begin(); it != onAir.end(); ++it)
                json.insert(it.key(), it.value());
        }
    });
    api.addInfoJson([&side](int number, QJsonObject &json) {
        if (const OnAirWatch *watch = side.watch(number))
            json.insert(QStringLiteral("on_air"), onAirJson(watch->status()));
    });
    api.addUnitRoute("heard", [&side](int number, const QByteArray &query) {
        const HeardQuery parsed = parseHeardQuery(query);
        // The query is checked before the unit, so a bad query gets 400 even for an unknown
        // number.
        if (!parsed.error.isEmpty())
            return errorResponse(400, parsed.error);
        const OnAirWatch *watch = side.watch(number);
        if (!watch)
            return errorResponse(404, QStringLiteral("no unit %1").arg(number));
        return jsonResponse(200, heardListJson(number, *watch, parsed));
    });
}

} // namespace vesk::web
