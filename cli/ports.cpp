// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"

#include "port/portscan.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vesk::cli {

namespace {

// Lists the COM ports and, on request, finds out which unit is on each. The action first fills one
// PortReport for every existing port that has a system name, letting probe() open those without a
// known problem, and only then prints them all, as text rows or as one JSON document. The two
// strings carry the result between these steps: an empty problem means usable, and an empty unit
// means that no identification is known. A probe that finds no unit at all ends in a failure after
// the list is printed.
struct PortReport {
    int comPort;
    QString device;
    QString problem; // empty when usable
    QString unit;    // with --probe: the identification, or why none
};

// Opens the port and waits for the identification; the unit resets.
void probe(const QString &portsFolder, int timeoutMs, PortReport &report)
{
    // The session works on this port, so the port is declared first: locals are destroyed in
    // reverse order, and the session goes before it.
    SystemSerialPort port{ComPortNames(portsFolder)};
    Session session(port);
    if (!port.open(report.comPort)) {
        report.problem = port.openErrorText();
        // Setting problem turns a port that passed the access check into an unusable one, so a
        // busy port is listed with its reason and not as "no unit answered".
        if (port.openError() == porterror::PortBusy)
            report.problem += QStringLiteral("; close the program that holds it");
        return;
    }
    // The given timeout can only lengthen the wait: a value below IdentificationWaitMs is raised
    // to it.
    if (!session.waitForIdentification(qMax(IdentificationWaitMs, timeoutMs))) {
        report.unit = QString();
        return;
    }
    const SharedState &unit = session.state();
    // All three values go into one arg() call, which replaces the places in a single pass, so a
    // "%1" inside a text from the unit stays as it is.
    report.unit = QStringLiteral("%1 S/N %2 firmware %3")
                      .arg(unit.deviceModel, unit.serialText, unit.firmwareVersion);
}

// {"ports_folder": PATH, "ports_folder_present": bool, "ports": [...]}: the folder the COM
// numbers come from, as the text form's first line names it.
QJsonObject portsJson(const Folders &folders, const QJsonArray &ports)
{
    // portsFolderShown fills this in, so it has to run before the object below reads it.
    bool present = false;
    const QString path = portsFolderShown(folders, &present);
    return QJsonObject{{"ports_folder", path}, {"ports_folder_present", present}, {"ports", ports}};
}

Action parsePorts(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("ports"), arguments, {}, {QStringLiteral("--probe")});
    args.expectPositional(0, 0, {});
    const bool probing = args.flag(QStringLiteral("--probe"));
    return {false, [probing](Context &context) {
                if (!context.json())
                    context.print(portsFolderLine(context.folders()));
                const ComPortNames names(context.folders().ports);
                QList<PortReport> reports;
                for (const int comPort : names.existingPorts()) {
                    // A number without a system name is left out of the list altogether, not shown
                    // as unusable.
                    const QString name = names.systemName(comPort);
                    if (name.isEmpty())
                        continue;
                    PortReport report{comPort, names.deviceOf(comPort), accessProblem(name), {}};
                    // Probing opens the port and so resets a unit on it; hence it is done only on
                    // request and only where the access check found no problem.
                    if (probing && report.problem.isEmpty())
                        probe(context.folders().ports, context.options().timeoutMs, report);
                    reports.append(report);
                }
                bool anyUnit = false;
                QJsonArray all;
                for (const PortReport &r : reports) {
                    anyUnit = anyUnit || !r.unit.isEmpty();
                    QJsonObject entry{{"port", QStringLiteral("COM%1").arg(r.comPort)},
                                      {"device", r.device},
                                      {"usable", r.problem.isEmpty()}};
                    if (!r.problem.isEmpty())
                        entry.insert(QStringLiteral("problem"), r.problem);
                    // Three cases stay distinct in the JSON: no "unit" key when nothing was probed
                    // or the port can't be used, null when the probe got no answer, and the
                    // identification text otherwise.
                    if (probing && r.problem.isEmpty())
                        entry.insert(QStringLiteral("unit"),
                                     r.unit.isEmpty() ? QJsonValue() : QJsonValue(r.unit));
                    all.append(entry);
                    if (context.json())
                        continue;
                    // A silent port reads, for example, "COM3  /dev/ttyUSB0  no unit answered"
                    // with --probe, and ends after the device without it.
                    QString line = QStringLiteral("COM%1  %2").arg(r.comPort).arg(r.device);
                    if (!r.problem.isEmpty())
                        line += QStringLiteral("  cannot be used: ") + r.problem;
                    else if (probing)
                        line += r.unit.isEmpty() ? QStringLiteral("  no unit answered")
                                                 : QStringLiteral("  ") + r.unit;
                    context.print(line);
                }
                if (context.json())
                    context.printJson(portsJson(context.folders(), all));
                else if (reports.isEmpty())
                    context.print(QStringLiteral("no COM ports"));
                // Comes last, so that the list is complete before the program fails. With no ports
                // at all anyUnit is still false, so --probe fails then too.
                if (probing && !anyUnit)
                    fail(exitcode::NoUnit, QStringLiteral("no unit answered on any port"));
            }};
}

} // namespace

// The help text names the exit code and the JSON keys that the action above produces; a change to
// either belongs in both places.
Command portsCommand()
{
    return {QStringLiteral("ports"),
            QStringLiteral("ports [--probe]"),
            QStringLiteral("COM numbers, devices, and why one can't be used; --probe also names "
                           "the unit on each"),
            QStringLiteral(
                "Lists the COM ports that exist, each with its device and, when this user may not\n"
                "open it, why. --probe also opens each usable port (which resets a unit on it)\n"
                "and names the unit that identifies itself there, or says that a port is busy;\n"
                "it ends with exit code 3 when no unit answered. COM numbers: a folder \"ports\"\n"
                "(beside the program, or in the user's data folder for an installed program; see\n"
                "\"vesk-cli info\") holds entries comN (links to devices); without it ttyS*,\n"
                "then ttyUSB*, then ttyACM* are COM1, COM2, ... in that order. On Windows: the\n"
                "ports Windows lists (the registry's serial-device map and its device names).\n"
                "With --json: {\"ports_folder\", \"ports_folder_present\", \"ports\": an array of\n"
                "{\"port\", \"device\", \"usable\", \"problem\", \"unit\"}}."),
            false,
            parsePorts};
}

} // namespace vesk::cli
