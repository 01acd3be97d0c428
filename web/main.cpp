// SPDX-License-Identifier: GPL-3.0-or-later
// vesk-web: the units' console over HTTP for browsers and scripts. The one place that joins the
// server (web/) and its broker side (fleet/), which know nothing of each other.
#include "credentials.h"
#include "fleethost.h"
#include "fleetmain.h"
#include "listener.h"
#include "setupcode.h"
#include "unitlog.h"
#include "unitsearch.h"
#include "webapi.h"
#include "weboptions.h"
#include "webspots.h"

#include "onairjson.h"
#include "publisher.h"
#include "spotside.h"

#include "port/comports.h"
#include "port/systemserialport.h"
#include "state/settings.h"
#include "state/stopsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>

#include <csignal>
#include <cstdio>

using namespace vesk;
using namespace vesk::web;

namespace {

// Starts the server process: reads the options, runs a one-shot command if one was asked for, or
// else opens the listener, builds the API on top of it, attaches the units and enters the event
// loop. Whatever can stop the start is checked before any unit is opened, and ends with exit code
// 2 and a reason on stderr. Units reach the API through addUnit, whether named on the command line
// or found later by the search. The say function is also handed to the search and the MQTT side,
// so their messages share one form.
void say(const QString &line)
{
    std::fputs(("vesk-web: " + line + "\n").toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QTcpServer *listener(const WebOptions &options, QString *why)
{
    std::optional<QSslConfiguration> tls;
    if (!options.tlsCert.isEmpty() && !(tls = loadTls(options.tlsCert, options.tlsKey, why)))
        return nullptr;
    auto *server = new Listener(processConnectionLimits(), tls);
    server->setTrustedProxy(options.trustedProxy);
    if (!server->listen(options.address, options.port)) {
        *why = QStringLiteral("cannot listen on %1:%2: %3")
                   .arg(options.address.toString())
                   .arg(options.port)
                   .arg(server->errorString());
        delete server;
        return nullptr;
    }
    return server;
}

void addUnit(WebApi &api, int number, UnitConnection *unit, int replyMs)
{
    unit->setReplyTimeout(replyMs);
    api.addUnit(number, unit);
    say(QStringLiteral("unit %1 on %2").arg(number).arg(unit->place().name()));
    auto *log = new UnitLog(number, *unit, say);
    if (!unit->start())
        log->waiting();
}

// The units named on the command line, else every unit the scan finds (now, or later while
// none is found).
void addUnits(WebApi &api, const WebOptions &options, const Folders &folders, int replyMs)
{
    const auto makePort = [ports = folders.ports] { return createSystemSerialPort(ports); };
    // Device units are numbered after COM 64 and after every COM number served.
    int number = LastComPort;
    for (const int com : options.comPorts)
        number = qMax(number, com);
    for (const int com : options.comPorts)
        addUnit(api, com, new UnitConnection(makePort(), UnitPlace{com, QString()}), replyMs);
    for (const QString &given : options.devices) {
        // The same rule as vesk-cli's: a relative path from the current folder.
        const QString device = devicePathOf(given, QDir::currentPath());
        auto port = std::make_unique<SystemSerialPort>(ComPortNames(folders.ports));
        auto *unit = new UnitConnection(std::move(port), UnitPlace{0, device});
        unit->setOpener([device](SerialPort &p) {
            return static_cast<SystemSerialPort &>(p).openSystemName(device);
        });
        addUnit(api, ++number, unit, replyMs);
    }
    if (!options.devices.isEmpty() && options.comPorts.isEmpty())
        return;
    say(portsFolderLine(folders));
    if (!options.comPorts.isEmpty())
        return;
    const Settings settings = readSettingsFile(QDir(folders.settings).filePath(SettingsFileName));
    auto *search = new UnitSearch(
        makePort, settings.comPort,
        [&api, replyMs](std::unique_ptr<UnitConnection> unit) {
            const int com = unit->place().comPort;
            addUnit(api, com, unit.release(), replyMs);
        },
        say, &api);
    search->scan();
}

// The server as the broker side sees it: the API's units and actions, its events, and its
// routes, which the fleet's page goes in front of. The broker's commands act as caller "mqtt".
class ApiFleetHost : public fleet::FleetHost {
public:
    ApiFleetHost(WebApi &api, HttpHandlers &handlers) : m_api(api), m_handlers(handlers)
    {
        connect(&api, &WebApi::unitAdded, this, &FleetHost::unitAdded);
    }

    UnitConnection *unit(int number) const override { return m_api.unit(number); }
    KeyingWatch *keying(int number) const override { return m_api.keying(number); }
    qint64 actionLimit() const override { return WebApi::JsonLimit; }

    void perform(const fleet::HostRequest &request, Answer answer) override
    {
        HttpRequest http;
        http.method = request.method;
        http.path = request.path;
        http.body = request.body;
        m_api.perform(http, Caller{QStringLiteral("mqtt"), QStringLiteral("broker"), {}},
                      HttpResponder([answer](const HttpResponse &response) {
                          answer(fleet::HostAnswer{response.status, response.contentType,
                                                   response.body, response.headers});
                      }));
    }

    void broadcast(const QJsonObject &event) override { m_api.events().broadcast(event); }

    void routeFirst(Route route) override
    {
        const auto inner = m_handlers.request;
        m_handlers.request = [this, route, inner](const HttpRequest &request,
                                                  HttpResponder respond) {
            const fleet::HostRequest asked{request.method, request.path, request.body,
                                           [this, &request] { return m_api.authorised(request); }};
            // What changes state must come from this server's own pages, as for the API.
            if (const auto refused = m_api.access().refusal(request, request.method != "GET" &&
                                                                         request.method != "HEAD"))
                return respond(*refused);
            const std::optional<fleet::HostAnswer> answer = route(asked);
            if (!answer)
                return inner(request, respond);
            // A page that polls the fleet keeps its session cookie.
            if (const auto who = m_api.access().caller(request); who && answer->status < 400)
                respond = m_api.access().renewing(*who, respond);
            respond(
                HttpResponse{answer->status, answer->contentType, answer->body, answer->headers});
        };
    }

private:
    WebApi &m_api;
    HttpHandlers &m_handlers;
};

// The options of several parts, as one group for the parser: each option goes to the first
// part that takes it, and the help has the parts' lines in order.
class OptionGroups : public OptionGroup {
public:
    OptionGroups(std::initializer_list<OptionGroup *> groups) : m_groups(groups) {}

    bool takes(const QString &option) const override { return owner(option) != nullptr; }
    bool takesValue(const QString &option) const override
    {
        const OptionGroup *group = owner(option);
        return group && group->takesValue(option);
    }
    QString apply(const QString &option, const QString &value) override
    {
        return owner(option)->apply(option, value);
    }
    QString finish(bool unitsNamed) override
    {
        for (OptionGroup *group : m_groups)
            if (const QString why = group->finish(unitsNamed); !why.isEmpty())
                return why;
        return {};
    }
    QString help() const override
    {
        QString lines;
        for (const OptionGroup *group : m_groups)
            lines += group->help();
        return lines;
    }

private:
    OptionGroup *owner(const QString &option) const
    {
        for (OptionGroup *group : m_groups)
            if (group->takes(option))
                return group;
        return nullptr;
    }

    QList<OptionGroup *> m_groups;
};

// The on-air status in each unit's state, the spots of its day in UNIT/day, and each spot of
// its call on UNIT/heard.
void publishSpots(fleet::Publisher &publisher, spots::SpotSide &side)
{
    publisher.setStateExtra([&side](int number) {
        const spots::OnAirWatch *watch = side.watch(number);
        return watch ? spots::onAirJson(watch->status()) : QJsonObject();
    });
    publisher.setDayExtra([&side](int number, qint64 toMs) {
        const spots::OnAirWatch *watch = side.watch(number);
        return watch ? watch->day(toMs) : QJsonObject();
    });
    QObject::connect(
        &side, &spots::SpotSide::unitWatched, &publisher,
        [&publisher](int number, spots::OnAirWatch *watch) {
            QObject::connect(
                watch, &spots::OnAirWatch::heard, &publisher,
                [&publisher, number](const spots::HeardEntry &entry) {
                    publisher.publishEvent(
                        number, "heard",
                        QJsonDocument(spots::heardEntryJson(entry)).toJson(QJsonDocument::Compact));
                });
        });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesk-web"));
    std::signal(SIGPIPE, SIG_IGN);
    fleet::MqttOptions mqttOptions;
    fleet::MqttOptionGroup mqttGroup(mqttOptions);
    spots::SpotsOptions spotsOptions;
    spots::SpotsOptionGroup spotsGroup(spotsOptions);
    OptionGroups groups{&mqttGroup, &spotsGroup};
    const WebOptionsOutcome parsed = parseWebOptions(QCoreApplication::arguments().mid(1), &groups);
    if (!parsed.message.isEmpty())
        std::fputs((parsed.message + "\n").toLocal8Bit().constData(),
                   parsed.exitCode == 0 ? stdout : stderr);
    if (!parsed.options)
        return parsed.exitCode;
    const WebOptions &options = *parsed.options;
    const Folders folders = foldersInUse(QCoreApplication::applicationDirPath());
    const QString dataFolder = options.dataFolder.isEmpty() ? userDataFolder() : options.dataFolder;
    Credentials credentials(dataFolder);
    if (options.setPassword)
        return runSetPassword(credentials);
    if (options.newToken)
        return runNewToken(credentials);
    if (options.listTokens)
        return runListTokens(credentials);
    if (!options.revokeToken.isEmpty())
        return runRevokeToken(credentials, options.revokeToken);
    if (mqttOptions.setPassword)
        return fleet::runSetMqttPassword(dataFolder);
    if (!mqttOptions.forgetUnit.isEmpty())
        return fleet::runForgetUnit(mqttOptions, dataFolder);
    if (!options.address.isLoopback() && !credentials.hasPassword()) {
        say(QStringLiteral("refusing to listen on %1: %2")
                .arg(options.address.toString(), noPasswordText(dataFolder, userDataFolder())));
        return 2;
    }
    // Without a password the page may set the first one on this machine, with a code that only
    // the readers of this log are told. Not offered where no browser could use it: behind a
    // trusted proxy (on a loopback listener, one on this machine, whose peer every browser here
    // shares), or on the fleet's page, which has no set-up form.
    const bool noSetup =
        credentials.hasPassword() || !options.trustedProxy.isNull() || mqttOptions.fleet;
    const QByteArray setupCode = noSetup ? QByteArray() : SetupCode::generate();
    if (!credentials.hasPassword() && setupCode.isEmpty())
        say(noPasswordText(dataFolder, userDataFolder()));
    QString why;
    QTcpServer *server = listener(options, &why);
    if (!server) {
        say(why);
        return 2;
    }
    // Without --spots every unit's on-air state is unknown, and its call is still told. Made
    // before the API, so that it outlives the units and their watches.
    spots::SpotSide spotSide(spotsOptions, dataFolder, spots::createTcpSpotConnection(), say);
    WebApi api(
        credentials,
        WebConfig{QCoreApplication::applicationDirPath(), folders,
                  readSettingsFile(QDir(folders.settings).filePath(SettingsFileName)).uploadBaud,
                  SiteAddress(options.address, !options.tlsCert.isEmpty(), options.publicUrl,
                              options.trustedProxy),
                  Sessions::DefaultIdleMs, dataFolder, options.silenceAfterMs, setupCode});
    HttpHandlers handlers = api.handlers();
    attachSpots(api, spotSide);
    ApiFleetHost fleetHost(api, handlers);
    std::unique_ptr<fleet::MqttSide> mqtt;
    if (mqttOptions.enabled()) {
        mqtt = fleet::MqttSide::start(mqttOptions, dataFolder, fleetHost, say, &why);
        if (!mqtt) {
            say(why);
            delete server; // no HttpServer owns it yet
            return 2;
        }
        if (fleet::Publisher *publisher = mqtt->publisher(); publisher && spotsOptions.enabled())
            publishSpots(*publisher, spotSide);
    }
    HttpServer http(server, handlers, !options.tlsCert.isEmpty());
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + options.address.toString() + u']'
                             : options.address.toString();
    const QString url = QStringLiteral("%1://%2:%3/")
                            .arg(options.tlsCert.isEmpty() ? "http" : "https", host)
                            .arg(server->serverPort());
    say(QStringLiteral("listening on ") + url);
    if (!setupCode.isEmpty())
        say(setupOpenText(url, setupCode, dataFolder, userDataFolder()));
    if (!mqttOptions.fleet)
        addUnits(api, options, folders, options.replyTimeoutMs);
    if (mqtt)
        mqtt->unitsStarted();
    spotSide.start();
    quitOnStopSignals(app);
    say(QStringLiteral("ready"));
    return app.exec();
}
