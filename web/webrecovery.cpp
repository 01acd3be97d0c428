// SPDX-License-Identifier: GPL-3.0-or-later
// POST /api/units/N/firmware?recover=yes&model=DA10: a unit whose firmware no longer starts (its
// port opens, only the bootloader answers) gets the uploaded image as "vesk-cli firmware
// recover" gives it: read back first into a new file, written, then its identification awaited.
// Without confirm=yes only the file and the model are checked.
#include "webapi.h"

#include "firmwareprogress.h"

#include "firmware/firmwarerules.h"
#include "firmware/firmwareupdate.h"
#include "unit/firmwarewords.h"
#include "unit/unitfirmware.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace vesk::web {

namespace {

// Called after the run: model, serial and firmware are read from the unit as it stands now, while
// the model argument is the one the request asked for and serves the error text.
HttpResponse recoveryResponse(const FirmwareOutcome &outcome, UnitConnection &unit,
                              const QString &model)
{
    const SharedState &now = unit.unit();
    QJsonObject body{{"port", unit.place().name()},
                     {"model", now.deviceModel},
                     {"serial", now.serialText},
                     {"firmware", now.firmwareVersion}};
    // The backup and its note appear in the reply just when the run gave them, on failure as well
    // as on success.
    if (!outcome.recoveryBackup.isEmpty())
        body.insert(QStringLiteral("backup"), QFileInfo(outcome.recoveryBackup).fileName());
    if (!outcome.backupNote.isEmpty())
        body.insert(QStringLiteral("backup_note"), outcome.backupNote);
    const QString error = firmwareFailureText(
        outcome, {model, unit.place().name(),
                  QStringLiteral("the firmware is written and verified"), QString()});
    if (error.isEmpty())
        return jsonResponse(200, body);
    body.insert(QStringLiteral("error"), error);
    // 409 means the run was refused; other failures are 502. The caller takes status 200 as the
    // sign of success.
    return jsonResponse(outcome.status == FirmwareOutcome::Status::Refused ? 409 : 502, body);
}

} // namespace

// Owns the file at image from the first line on, as firmware() has switched off its automatic
// removal. A path that answers has to delete it; the one that waits for a look keeps it for the
// second call.
void WebApi::recover(UnitConnection *unit, int number, const QString &image, qint64 bytes,
                     const QString &model, bool confirmed, const Caller &who,
                     const HttpResponder &respond)
{
    // Holds the path by value, because the run calls it after this function has returned.
    const auto removeImage = [image] { QFile::remove(image); };
    // The request must name the model, since a unit in this state cannot tell it. The comparison
    // is exact, so a missing model or another letter case gets 400.
    if (model != QLatin1String(RequiredModel)) {
        removeImage();
        return respond(errorResponse(
            400, QStringLiteral("model: firmware is written to a %1 only; give model=%1")
                     .arg(QLatin1String(RequiredModel))));
    }
    // An early answer for the page; the state can still change while the run waits, so the run
    // tests it again.
    if (unit->state() == UnitConnection::State::Connected) {
        removeImage();
        return respond(errorResponse(
            409, QStringLiteral("%1: the unit identifies itself: the firmware update keeps its "
                                "memories; nothing was sent")
                     .arg(unit->place().name())));
    }
    if (!confirmed) {
        removeImage();
        return respond(jsonResponse(
            200, QJsonObject{{"checked", true},
                             {"bytes", bytes},
                             {"model", model},
                             {"question", QStringLiteral("Write new firmware binary file to Your "
                                                         "device. Are You sure ?")}}));
    }
    // Calls recover() again with copies of its arguments once the look has ended. The checks above
    // are then repeated, which matters because the look may have found the unit identified.
    if (m_looking)
        return m_afterLook.append(
            [=, this] { recover(unit, number, image, bytes, model, confirmed, who, respond); });
    const WebConfig config = m_config;
    // Runs later from the event loop, so what it needs is captured by value, the settings
    // included.
    const auto run = [this, unit, number, image, bytes, model, config, respond, removeImage] {
        HttpResponse response;
        // The unit may have identified itself between the request and this moment; then nothing is
        // sent and the client gets 409.
        if (unit->state() == UnitConnection::State::Waiting) {
            UnitFirmware recovery(*unit, config.programFolder, config.folders.backups,
                                  config.uploadBaud);
            const FirmwareProgress progress(bytes, config.uploadBaud);
            connect(&recovery.update(), &FirmwareUpdate::progressed, this,
                    [this, number, progress](FirmwareStep step, int percent) {
                        m_events.broadcast(progress.event(number, step, percent));
                    });
            runStarted(number);
            // The recovery runs while the arguments are evaluated. The unit is passed by
            // reference, so the reply shows what it reports after the run.
            response = recoveryResponse(recovery.recover(image, model), *unit, model);
            const bool ok = response.status == 200;
            // On failure the text is read back from the reply's JSON, so the log and the client
            // get the same words.
            runEnded(number, *unit,
                     ok ? QStringLiteral("recovered as %1 S/N %2, firmware %3")
                              .arg(unit->unit().deviceModel, unit->unit().serialText,
                                   unit->unit().firmwareVersion)
                        : QJsonDocument::fromJson(response.body)["error"].toString(),
                     ok);
        } else {
            response =
                errorResponse(409, QStringLiteral("%1: the unit identified itself meanwhile; "
                                                  "nothing was sent")
                                       .arg(unit->place().name()));
        }
        // Reached from both branches, since the file and the gate have to be released even when
        // nothing was sent. m_longUnit is cleared before the final finished(), the order
        // lookForBootloader() keeps too.
        removeImage();
        respond(response);
        m_gate.longFinished();
        m_longUnit = nullptr;
        m_gate.finished();
    };
    // Like every firmware run: once no other unit is in the middle of something.
    if (!m_gate.submitLong([this, run] { QTimer::singleShot(0, this, run); })) {
        // The run will not happen, so its own removal of the file will not either.
        removeImage();
        return respond(errorResponse(
            409, QStringLiteral("a firmware run is under way already: one at a time; nothing "
                                "was sent")));
    }
    m_longUnit = unit;
    // Logs the accepted request under the caller's name; runEnded() adds the outcome later.
    log(who, unit->place().name(), QStringLiteral("firmware recover (%1 bytes)").arg(bytes));
}

} // namespace vesk::web
