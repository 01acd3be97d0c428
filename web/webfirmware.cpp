// SPDX-License-Identifier: GPL-3.0-or-later
// POST /api/units/N/firmware: the HEX file is checked as "vesk-cli firmware write" checks it;
// only with ?confirm=yes is it written, as one action of the unit, with the memories kept.
#include "webapi.h"

#include "firmwareprogress.h"

#include "firmware/firmwareimage.h"
#include "firmware/firmwarerules.h"
#include "unit/firmwarewords.h"
#include "unit/unitfirmware.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QUrlQuery>

namespace vesk::web {

namespace {

// Why a finished run is not a success; empty for a success.
QString failureText(const UnitFirmware::Result &result, const QString &model, const QString &place)
{
    // The firmware and the memories are judged apart, and an empty text means nothing failed. A
    // run that wrote the firmware but did not put the memories back therefore still counts as a
    // failure.
    QString message = firmwareFailureText(
        result.outcome,
        {model, place, QStringLiteral("the firmware is written and verified"), QString()});
    const QString memories = memoryFailureText(
        result.outcome, QStringLiteral("a PUT of the saved file to memory-file puts them back"));
    // With both texts present the result reads "A; B"; with a memory text alone it stands without
    // the separator.
    if (!memories.isEmpty())
        message += (message.isEmpty() ? QString() : QStringLiteral("; ")) + memories;
    return message;
}

// What the messages call the uploaded file: the name the page gives (its file name, without
// folders or control characters), else "the upload". The server holds it under a name of its own.
QString uploadName(const QUrlQuery &query)
{
    // A name such as "a/b/x.hex" becomes "x.hex", and the cut to 64 characters keeps a long one
    // from filling the message.
    QString name = QFileInfo(query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded))
                       .fileName()
                       .left(64);
    name.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return name.isEmpty() ? QStringLiteral("the upload") : name;
}

} // namespace

// Saves the body, checks it, then answers, hands over to recover(), or starts the write. Each way
// out either calls respond or passes it on, so a new early return has to do the same or the client
// gets no reply.
void WebApi::firmware(UnitConnection *unit, int number, const HttpRequest &request,
                      const Caller &who, const HttpResponder &respond)
{
    // Shared because the action runs later and keeps its own reference: the temporary file is
    // deleted when the last holder lets go, which must not be before the write has read it.
    auto image = std::make_shared<QTemporaryFile>(QDir::temp().filePath("vesk-web-XXXXXX.hex"));
    // The check below opens the file by name, so the bytes have to be out of the write buffer
    // first. A short write, as on a full disk, ends here with 500.
    if (!image->open() || image->write(request.body) != request.body.size() || !image->flush())
        return respond(errorResponse(500, QStringLiteral("cannot keep the uploaded file")));
    const QUrlQuery query(QString::fromLatin1(request.query));
    qint64 bytes = 0;
    QString why;
    // The reason may name the temporary path, which means nothing to the user, so it is replaced
    // by the name the page gave.
    if (!checkFirmwareFile(image->fileName(), &bytes, &why))
        return respond(errorResponse(400, QStringLiteral("firmware file: ") +
                                              why.replace(image->fileName(), uploadName(query))));
    // Just the exact word "yes" confirms; a missing value, "YES" or "1" leaves the request a
    // check.
    const bool confirmed = query.queryItemValue("confirm") == "yes";
    if (query.queryItemValue("recover") == "yes") {
        // The file lives as long as the run that reads it.
        const QString path = image->fileName();
        // The QTemporaryFile goes out of scope on return and would take the file with it. From
        // here recover() owns the path and has to delete it.
        image->setAutoRemove(false);
        return recover(unit, number, path, bytes, query.queryItemValue("model"), confirmed, who,
                       respond);
    }
    // Answers from the unit's present state and writes nothing, so it need not wait for a look
    // under way.
    if (!confirmed) {
        const SharedState &state = unit->unit();
        return respond(jsonResponse(
            200, QJsonObject{{"checked", true},
                             {"bytes", bytes},
                             {"model", state.deviceModel},
                             {"serial", state.serialText},
                             {"firmware", state.firmwareVersion},
                             {"backup", backupName(state.deviceModel, state.firmwareVersion)},
                             {"question", QStringLiteral("Write new firmware binary file to Your "
                                                         "device. Are You sure ?")}}));
    }
    // A look for a bootloader is short: the run waits for it rather than being refused.
    if (m_looking)
        return m_afterLook.append([this, unit, number, request, who, respond] {
            // Starts over with a copy of the request: this call's temporary file is gone by then,
            // so the body is saved and checked again. The look clears m_looking before it runs the
            // held requests, so this one gets past the test.
            firmware(unit, number, request, who, respond);
        });
    const WebConfig config = m_config;
    act(
        unit, who, QStringLiteral("firmware write (%1 bytes)").arg(bytes),
        [this, config, number, image, bytes](UnitConnection &u) {
            UnitFirmware run(u, config.programFolder, config.folders.backups, config.uploadBaud);
            const FirmwareProgress progress(bytes, config.uploadBaud);
            // Connected before write() so that no early step is missed. The connection ends with
            // run, which is local to this action.
            connect(&run.update(), &FirmwareUpdate::progressed, this,
                    [this, number, progress](FirmwareStep step, int percent) {
                        m_events.broadcast(progress.event(number, step, percent));
                    });
            runStarted(number);
            // Copied before the write, so the messages and the reply name the model the run
            // started with, whatever the unit reports afterwards.
            const QString model = u.unit().deviceModel;
            const UnitFirmware::Result result = run.write(image->fileName());
            const QString failure = failureText(result, model, u.place().name());
            QJsonObject body{
                {"port", u.place().name()},         {"model", model},
                {"serial", u.unit().serialText},    {"firmware_before", result.firmwareBefore},
                {"firmware", result.firmwareAfter}, {"memories_restored", result.memoriesRestored}};
            // Only the files this run wrote are named: each can be downloaded.
            const QList<QPair<const char *, QString>> files{{"backup", result.backup},
                                                            {"old_backup", result.oldBackup},
                                                            {"memories", result.memories}};
            // The reply carries bare file names; the backup folder's path stays on the server.
            for (const auto &[name, path] : files)
                if (!path.isEmpty())
                    body.insert(QLatin1String(name), QFileInfo(path).fileName());
            runEnded(number, u,
                     failure.isEmpty() ? QStringLiteral("firmware %1 written (was %2); backup %3")
                                             .arg(result.firmwareAfter, result.firmwareBefore,
                                                  QFileInfo(result.backup).fileName())
                                       : failure,
                     failure.isEmpty());
            if (failure.isEmpty())
                return jsonResponse(200, body);
            body.insert(QStringLiteral("error"), failure);
            // 409 tells that the run was refused or met another model. Other failures give 502,
            // including firmware that was written while its memories were not restored.
            const bool refused = result.outcome.status == FirmwareOutcome::Status::Refused ||
                                 result.outcome.status == FirmwareOutcome::Status::AnotherModel;
            return jsonResponse(refused ? 409 : 502, body);
        },
        respond, Length::Long);
}

// Shared with recover(); a runEnded() has to follow, or listeners go on showing the run. Here
// "port" is the unit's number, while in the HTTP replies it is the name of the place.
void WebApi::runStarted(int number)
{
    m_events.broadcast({{"event", "firmware"}, {"port", number}, {"running", true}});
}

// The outcome text goes to the log alone; listeners of the event learn just "succeeded" or
// "failed".
void WebApi::runEnded(int number, const UnitConnection &unit, const QString &outcome, bool ok)
{
    log(Caller{QStringLiteral("firmware"), QStringLiteral("server"), {}}, unit.place().name(),
        (ok ? QStringLiteral("run succeeded: ") : QStringLiteral("run failed: ")) + outcome);
    m_events.broadcast({{"event", "firmware"},
                        {"port", number},
                        {"running", false},
                        {"result", ok ? "succeeded" : "failed"}});
}

} // namespace vesk::web
