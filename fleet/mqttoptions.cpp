// SPDX-License-Identifier: GPL-3.0-or-later
#include "mqttoptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>
#include <QUrl>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace vesk::fleet {

namespace {

// Turns the broker's command-line options into a checked MqttOptions and keeps the broker's
// password in a file of its own. The parser asks isMqttOption() and mqttOptionTakesValue(), hands
// each option to applyMqttOption(), which checks it alone, and ends with finishMqttOptions(),
// which checks them together and so must come last. These two return an error as text, empty on
// success; the functions with a why parameter return nothing or false and fill it.
// runSetMqttPassword() stores the password that readMqttPassword() later reads, from the path
// mqttPasswordPath() gives.
const QStringList ValueOptions{"--mqtt", "--mqtt-ca",        "--mqtt-user",
                               "--site", "--mqtt-keepalive", "--forget-unit"};
// A new option belongs in one of these two lists as well as in applyMqttOption(), which returns
// success for a name it has no branch for.
const QStringList FlagOptions{"--mqtt-commands", "--fleet", "--set-mqtt-password"};

} // namespace

// Writes why only on failure, so callers look at the returned optional first.
std::optional<BrokerAddress> parseBrokerUrl(const QString &url, QString *why)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // A user, a password or a query in the URL is refused rather than dropped, since the login has
    // options of its own. The path may be empty or a lone "/".
    if (!parsed.isValid() || (scheme != u"mqtt" && scheme != u"mqtts") || parsed.host().isEmpty() ||
        !parsed.userInfo().isEmpty() || (!parsed.path().isEmpty() && parsed.path() != u"/") ||
        parsed.hasQuery()) {
        *why = QStringLiteral("--mqtt %1: give mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (the "
                              "user with --mqtt-user, the password with --set-mqtt-password)")
                   .arg(url);
        return std::nullopt;
    }
    BrokerAddress address;
    address.tls = scheme == u"mqtts";
    address.host = parsed.host();
    address.port = quint16(parsed.port(address.tls ? 8883 : 1883));
    if (address.port == 0) {
        *why = QStringLiteral("--mqtt %1: the port must be from 1 to 65535").arg(url);
        return std::nullopt;
    }
    return address;
}

bool isMqttOption(const QString &option)
{
    return ValueOptions.contains(option) || FlagOptions.contains(option);
}

bool mqttOptionTakesValue(const QString &option)
{
    return ValueOptions.contains(option);
}

// Each branch checks its value before it writes to options, so a refused value leaves the earlier
// one in place. An option given twice keeps the last value. The flags ignore value.
QString applyMqttOption(MqttOptions &options, const QString &option, const QString &value)
{
    if (option == u"--mqtt") {
        QString why;
        const auto broker = parseBrokerUrl(value, &why);
        if (!broker)
            return why;
        // url and broker are set together: enabled() looks only at url, and whoever then uses
        // broker relies on it being parsed from that same text.
        options.url = value;
        options.broker = *broker;
    } else if (option == u"--mqtt-ca") {
        options.caFile = value;
    } else if (option == u"--mqtt-user") {
        if (value.isEmpty() || value.size() > 256)
            return QStringLiteral("--mqtt-user: give a name of 1 to 256 characters");
        options.user = value;
    } else if (option == u"--site") {
        if (!isTopicLevel(value))
            return QStringLiteral("--site %1: give 1 to 64 of A-Z a-z 0-9 . _ -").arg(value);
        options.site = value;
    } else if (option == u"--mqtt-keepalive") {
        bool ok = false;
        const int seconds = value.toInt(&ok);
        // "5" and "3600" are taken; "4", "3601", "1.5" and an empty value are refused, the last
        // two because toInt() clears ok.
        if (!ok || seconds < 5 || seconds > 3600)
            return QStringLiteral("--mqtt-keepalive %1: give whole seconds from 5 to 3600")
                .arg(value);
        options.keepAliveS = seconds;
    } else if (option == u"--forget-unit") {
        // The topic level is stored, not the serial number as typed, so that it can be compared
        // with the levels the units are published under.
        const QString level = unitLevelOf(value);
        if (level.isEmpty())
            return QStringLiteral("--forget-unit %1: give the unit's serial number").arg(value);
        options.forgetUnit = level;
    } else if (option == u"--mqtt-commands") {
        options.commands = true;
    } else if (option == u"--fleet") {
        options.fleet = true;
    } else if (option == u"--set-mqtt-password") {
        options.setPassword = true;
    }
    return {};
}

QString finishMqttOptions(MqttOptions &options, bool unitsGiven)
{
    // Storing the password needs no broker, so the checks below, and the default site, are
    // skipped.
    if (options.setPassword)
        return {};
    // Only options that mean nothing without a broker count here; --site and --mqtt-keepalive
    // alone are accepted and have no effect on this check.
    const bool needsBroker =
        !options.caFile.isEmpty() || !options.user.isEmpty() || options.commands || options.fleet;
    if (needsBroker && !options.enabled())
        return QStringLiteral("--mqtt-ca, --mqtt-user, --mqtt-commands and --fleet need --mqtt");
    if (!options.caFile.isEmpty() && !options.broker.tls)
        return QStringLiteral("--mqtt-ca needs an mqtts:// broker");
    if (!options.forgetUnit.isEmpty() && (!options.enabled() || options.fleet))
        return QStringLiteral("--forget-unit needs the site's --mqtt (and its --site and "
                              "--mqtt-user), not --fleet");
    if (options.fleet && (options.commands || unitsGiven))
        return QStringLiteral("--fleet serves no units of its own: no --port, --device or "
                              "--mqtt-commands with it");
    // Filled in last, and only when --site was not given. The host name goes through
    // topicLevelOf() because it may hold characters that --site itself would refuse.
    if (options.site.isEmpty())
        options.site = topicLevelOf(QSysInfo::machineHostName());
    return {};
}

QString mqttHelp()
{
    return QStringLiteral(
        "\n"
        "Beacon fleet (MQTT):\n"
        "  --mqtt URL            publish the units to the broker at mqtt://HOST[:1883] or\n"
        "                        mqtts://HOST[:8883]; the site keeps serving its units while\n"
        "                        the broker is away, and republishes once it is back\n"
        "  --mqtt-ca FILE        the CA certificate (PEM) of an mqtts:// broker (the\n"
        "                        system's CAs without it)\n"
        "  --mqtt-user NAME      log in to the broker as NAME, with the password stored by\n"
        "                        --set-mqtt-password (anonymous without it)\n"
        "  --set-mqtt-password   read the broker's password from standard input, keep it in\n"
        "                        the data folder (mode 0600) and end\n"
        "  --site NAME           the site's name in the topics (the host name); 1 to 64 of\n"
        "                        A-Z a-z 0-9 . _ -\n"
        "  --mqtt-keepalive S    the keep-alive period, 5 to 3600 seconds (60): a site that\n"
        "                        dies is offline within one and a half of it\n"
        "  --forget-unit SERIAL  clear a retired unit's retained topics and Home Assistant\n"
        "                        discovery on the broker, forget it on this site and end\n"
        "  --mqtt-commands       take the API's actions (memory, play, send, config) from\n"
        "                        vesk/SITE/UNIT/set/...; off without it, never firmware\n"
        "  --fleet               serve the page of every site and unit on the broker\n"
        "                        (vesk/#) instead of units of its own");
}

QString checkMqttCaFile(const QString &path)
{
    QFile file(path);
    // A folder is tested for first, so that the message can say so in place of the system's error
    // text.
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("--mqtt-ca %1: cannot be read (%2)")
            .arg(path, QFileInfo(path).isDir() ? QStringLiteral("a folder") : file.errorString());
    // Looks for the PEM header in the first 1 MiB only and does not parse the certificate, so a
    // damaged one is found only when it is used.
    if (!file.read(1024 * 1024).contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("--mqtt-ca %1: holds no certificate (PEM)").arg(path);
    return {};
}

bool isTopicLevel(const QString &name)
{
    // Static, so the pattern is compiled once. It leaves out "/", "+" and "#", which MQTT gives a
    // meaning of their own in topics.
    static const QRegularExpression rule(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return rule.match(name).hasMatch();
}

QString unitLevelOf(const QString &serial)
{
    const QString trimmed = serial.trimmed();
    // The blank case is caught here because topicLevelOf() would turn an empty text into "site",
    // and a unit without a serial number would look like one that has it.
    return trimmed.isEmpty() ? QString() : topicLevelOf(trimmed);
}

QString topicLevelOf(const QString &name)
{
    QString level;
    // Cut first, then replaced one for one, so the length never grows: "Shack #2" becomes
    // "Shack--2". Letters outside ASCII become "-" too.
    for (const QChar c : name.left(64)) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
        level += plain ? c : u'-';
    }
    return level.isEmpty() ? QStringLiteral("site") : level;
}

QString mqttPasswordPath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("mqtt-password"));
}

bool storeMqttPassword(const QString &dataFolder, const QByteArray &password, QString *why)
{
    // mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(dataFolder)) {
        *why = QStringLiteral("cannot create the folder %1").arg(dataFolder);
        return false;
    }
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure at any
    // step before that leaves the earlier password as it was.
    QSaveFile file(mqttPasswordPath(dataFolder));
    // The permissions are set before a byte of the password is written.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(password + '\n') != password.size() + 1 || !file.commit()) {
        *why = QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        return false;
    }
    return true;
}

std::optional<QByteArray> readMqttPassword(const QString &dataFolder, QString *why)
{
    QFile file(mqttPasswordPath(dataFolder));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("no broker password in %1: store it with vesk-web "
                              "--set-mqtt-password")
                   .arg(file.fileName());
        return std::nullopt;
    }
    // Checked before anything is read: a file whose mode was loosened after it was stored is
    // refused, not used.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        *why = QStringLiteral("%1 may be read by others: make it mode 0600").arg(file.fileName());
        return std::nullopt;
    }
    QByteArray line = file.read(4096);
    // Takes off the newline that storeMqttPassword() adds, and a line ending left by an editor. An
    // empty file gives an empty password, not an error.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Returns the exit code: 0 when stored, 1 when the file could not be written, 2 when the password
// was empty.
int runSetMqttPassword(const QString &dataFolder)
{
    // With input from a pipe or a file there is no prompt and no echo to turn off, so the password
    // can also come from a script.
    const bool terminal = isatty(STDIN_FILENO);
    termios old{};
    if (terminal) {
        // The prompt and the messages go to stderr, which leaves stdout free.
        std::fputs("Broker password: ", stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const QByteArray password = QTextStream(stdin).readLine().toUtf8();
    if (terminal) {
        // The old settings come back before any return below, or the user's shell would be left
        // without echo. The newline stands in for the one that was typed but not shown.
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fputs("\n", stderr);
    }
    if (password.isEmpty()) {
        std::fputs("vesk-web: the broker password is empty; nothing was changed\n", stderr);
        return 2;
    }
    QString why;
    if (!storeMqttPassword(dataFolder, password, &why)) {
        std::fputs(("vesk-web: " + why + "\n").toLocal8Bit().constData(), stderr);
        return 1;
    }
    std::fputs(("vesk-web: broker password stored in " + mqttPasswordPath(dataFolder) + "\n")
                   .toLocal8Bit()
                   .constData(),
               stderr);
    return 0;
}

} // namespace vesk::fleet
