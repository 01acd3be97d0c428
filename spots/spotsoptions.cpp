// SPDX-License-Identifier: GPL-3.0-or-later
#include "spotsoptions.h"

#include "beaconcall.h"
#include "spotline.h"

#include <QRegularExpression>
#include <QStringList>

namespace vesk::spots {

namespace {

// Turns the words of vesk-web's spot options into a SpotsOptions. The parser asks isSpotsOption()
// whether a word belongs here, gives applySpotsOption() each option with its value, and calls
// finishSpotsOptions() after the last, because a login may come before the feed it needs. Errors
// travel as text: an empty string is success, and a refused value leaves the options as they were.
// A name added to this list needs a branch in applySpotsOption() too, or its value is accepted and
// dropped.
const QStringList Options{"--spots", "--spots-login", "--beacon-call", "--unheard-after"};

// HOST, HOST:PORT or [IPv6]:PORT.
QString applyFeedAddress(SpotsOptions &options, const QString &value)
{
    // Group 1 is the address in brackets, group 2 a plain host, group 3 the port. A plain host
    // admits no colon, so "node:7300" splits into node and 7300, while a full IPv6 address without
    // brackets is refused.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9.-]{1,253}))(?::([0-9]{1,5}))?$"));
    const auto match = form.match(value);
    // Five digits reach 99999, hence the range check. Without a match the captures are empty and
    // port becomes 7000, so hasMatch() has to be asked as well.
    const int port = match.captured(3).isEmpty() ? 7000 : match.captured(3).toInt();
    if (!match.hasMatch() || port < 1 || port > 65535)
        return QStringLiteral("--spots %1: give HOST[:PORT], as telnet.reversebeacon.net:7000")
            .arg(value.left(64));
    options.host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    options.port = quint16(port);
    return {};
}

} // namespace

bool isSpotsOption(const QString &option)
{
    return Options.contains(option);
}

QString applySpotsOption(SpotsOptions &options, const QString &option, const QString &value)
{
    if (option == u"--spots")
        return applyFeedAddress(options, value);
    if (option == u"--spots-login") {
        if (!isCallsign(value))
            return QStringLiteral("--spots-login %1: give your callsign, as QZ1XYZ")
                .arg(value.left(64));
        options.login = value.toUpper();
    } else if (option == u"--beacon-call") {
        QString serial, call;
        if (const QString why = parseBeaconCallOption(value, &serial, &call); !why.isEmpty())
            return why;
        // A second call for the same serial number replaces the first.
        options.calls.insert(serial, call);
    } else if (option == u"--unheard-after") {
        bool ok = false;
        const int seconds = value.toInt(&ok);
        if (!ok || seconds < 1 || seconds > MaxUnheardAfterSeconds)
            return QStringLiteral("--unheard-after %1: give whole seconds from 1 to %2")
                .arg(value.left(32))
                .arg(MaxUnheardAfterSeconds);
        options.unheardAfterMs = seconds * 1000LL;
    }
    return {};
}

QString finishSpotsOptions(const SpotsOptions &options)
{
    // Only the login is tied to the feed; --beacon-call and --unheard-after pass without --spots.
    if (!options.login.isEmpty() && !options.enabled())
        return QStringLiteral("--spots-login goes with --spots");
    return {};
}

QString spotsHelp()
{
    return QStringLiteral(
        "\n\n"
        "Heard on air (the spots of CW skimmers and DX clusters):\n"
        "  --spots HOST[:PORT]   read the spots of this DX cluster node or skimmer network's\n"
        "                        telnet port (7000 by default)\n"
        "  --spots-login CALL    the callsign that answers the node's login prompt\n"
        "  --beacon-call SERIAL=CALL\n"
        "                        the call the unit with this serial number is spotted as; may\n"
        "                        be given more than once (by default the word after DE in the\n"
        "                        unit's memories)\n"
        "  --unheard-after S     a keying beacon nobody spotted for S seconds is unheard\n"
        "                        (1 to 604800; 3600)");
}

} // namespace vesk::spots
