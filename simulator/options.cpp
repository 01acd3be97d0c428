// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"

#include "state/sharedstate.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <cstdio>

namespace qzsim {

namespace {

// One integer option for readNumber(): the name without its dashes serves both the lookup and the
// error text, and both bounds are inclusive. The target must outlive the call and is written only
// once the value has passed.
struct IntOption {
    const char *name;
    int *target;
    int low;
    int high;
};

// The text goes through fputs rather than as a printf format, so a percent sign in a user's
// argument comes out unchanged. The flush puts it out at once even when the stream is a buffered
// pipe.
void print(FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text), stream);
    std::fflush(stream);
}

// The option needs a default or must be set: without either its value is an empty string, which is
// no number and is refused. Callers therefore test isSet() first for options declared without a
// default. On failure the target keeps its value and exitCode becomes 2.
bool readNumber(const QCommandLineParser &parser, const IntOption &number, int &exitCode)
{
    bool ok = false;
    // toInt() also clears ok for a number too large for an int, so an overflow is refused before
    // the bounds are compared.
    const int value = parser.value(number.name).toInt(&ok);
    if (!ok || value < number.low || value > number.high) {
        print(stderr, QStringLiteral("qzsim: --%1 needs a whole number from %2 to %3\n")
                          .arg(QLatin1String(number.name))
                          .arg(number.low)
                          .arg(number.high));
        exitCode = 2;
        return false;
    }
    *number.target = value;
    return true;
}

// A time in whole seconds as milliseconds, -1 when the option is not given.
bool readSeconds(const QCommandLineParser &parser, const char *name, int &ms, int &exitCode)
{
    // Set before the early return, so that an option not given (-1) stays distinct from a given 0.
    ms = -1;
    if (!parser.isSet(name))
        return true;
    int seconds = 0;
    // The bound of 86400 seconds keeps the product below within an int: at most 86400000 ms. An
    // entry of 90 gives 90000.
    if (!readNumber(parser, {name, &seconds, 0, 86400}, exitCode))
        return false;
    ms = seconds * 1000;
    return true;
}

bool readBeacon(const QCommandLineParser &parser, BeaconOptions &beacon, int &exitCode)
{
    beacon.on = parser.isSet("beacon");
    // The first failure ends the chain, so one fault prints one message.
    if (!readSeconds(parser, "fall-silent-after", beacon.fallSilentAfterMs, exitCode) ||
        !readSeconds(parser, "silent-for", beacon.silentForMs, exitCode))
        return false;
    // Compares against the -1 sentinel, so --silent-for 0 on its own is refused as well.
    if (beacon.silentForMs >= 0 && beacon.fallSilentAfterMs < 0) {
        print(stderr, QStringLiteral("qzsim: --silent-for goes with --fall-silent-after\n"));
        exitCode = 2;
        return false;
    }
    return true;
}

// Entries are appended in the order given and a repeated slot is not merged: 1:60:A followed by
// 1:90:B leaves two entries for slot 1. Without --memory the list stays empty.
bool readMemories(const QCommandLineParser &parser, Options &options, int &exitCode)
{
    // The last group takes everything after the second colon, further colons included: 2:60:QRV: K
    // is slot 2, 60 seconds, text "QRV: K". Five digits at most keep the number within an int, but
    // 99999 still passes here, hence the separate check against 65535.
    static const QRegularExpression form(QStringLiteral("^([1-4]):([0-9]{1,5}):(.*)$"));
    for (const QString &value : parser.values("memory")) {
        const auto match = form.match(value);
        // Captures of a failed match are empty strings, so this is harmless before hasMatch() is
        // tested. The length limit is checked on these Latin-1 bytes, the form in which the text
        // is stored.
        const QByteArray text = match.captured(3).toLatin1();
        if (!match.hasMatch() || match.captured(2).toInt() > 65535 ||
            text.size() > Application::MaxSlotText) {
            print(stderr, QStringLiteral("qzsim: --memory needs n:seconds:text, n from 1 to 4, "
                                         "seconds up to 65535, at most %1 characters\n")
                              .arg(Application::MaxSlotText));
            exitCode = 2;
            return false;
        }
        options.memories.append({match.captured(1).toInt(), {text, match.captured(2).toInt()}});
    }
    return true;
}

} // namespace

// Works in stages: declare the options, parse, serve --help and --version, then check the values
// and copy them into the result. The first fault ends the work. The first argument must be the
// program name, as QCommandLineParser expects; on success exitCode is left untouched.
std::optional<Options> parseOptions(const QStringList &arguments, int &exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulates a QZ beacon keyer on a pseudo-terminal and prints the slave's path.\n"
        "Opening the slave resets the unit: for --bootloader-ms STK500v1 traffic (avrdude) at\n"
        "--bootloader-baud enters the bootloader; otherwise the application starts after\n"
        "--boot-ms, sends its identification line and answers the console at 19200 8N1.\n"
        "Traffic at other line settings arrives and leaves as garbage. Ends on SIGINT/SIGTERM.");
    parser.addHelpOption();
    parser.addOption({"version", "Print the version and exit."});
    // A fourth string is a default, which value() returns when the option is absent. The numeric
    // options read unconditionally below rely on theirs; removing one would make every run without
    // that option fail.
    parser.addOptions({
        {"link", "Make a symbolic link at <path> to the slave (removed on exit).", "path"},
        {"log", "Log every byte in and out, with ms timestamps, and events to <file>.", "file"},
        {"model", "Device model in the identification line (DA10).", "text", "DA10"},
        {"fw-version", "Firmware version in the identification line (1.23).", "text", "1.23"},
        {"serial", "Serial number in the identification line (50731).", "text", "50731"},
        {"id-line", "Send <text> + CR LF as the identification line instead.", "text"},
        {"boot-ms", "Time from reset to the identification line (800).", "ms", "800"},
        {"bootloader-ms", "Time after reset in which STK500 traffic enters the bootloader (500).",
         "ms", "500"},
        {"bootloader-baud", "Line rate of the bootloader (57600).", "baud", "57600"},
        {"flash", "Load the 32 KB flash from an Intel HEX file (default: built-in image).", "file"},
        {"flash-out", "On exit, write the flash to <file> as Intel HEX.", "file"},
        {"realtime", "Pace output at the line rate (10 bits a byte) as real hardware does."},
        {"silent", "Fault: the unit opens but never sends anything (no identification)."},
        {"no-app",
         "Fault: the application is broken (as after a write cut short): after a reset only the "
         "bootloader answers, and nothing identifies itself until a firmware has been written "
         "through the bootloader."},
        {"reset-noise",
         "Fault: after each reset the unit sends the bytes <hex> (such as F0) right in front of "
         "its identification line, as a UART or adapter glitch does; with --silent only them.",
         "hex"},
        {"garble", "Fault: answers and echoes are corrupted (bytes lost, changed, added)."},
        {"reply-delay", "Fault: answers leave <ms> late.", "ms", "0"},
        {"unplug-after",
         "Fault: <ms> after the port is first opened the unit vanishes (the "
         "master is closed) and qzsim ends.",
         "ms"},
        {"unplug-at-close",
         "Fault: the unit vanishes (and qzsim ends) the moment its port is first closed, as when "
         "the plug is pulled while a program hands the port to another."},
        {"noise",
         "Fault: from <ms> after each open the unit also fills the line at its rate with random "
         "bytes and broken \"#\" records.",
         "ms"},
        {"no-bootloader", "Fault: the bootloader never answers; avrdude cannot sync."},
        {"wrong-signature", "Fault: the bootloader reports an ATmega328 (1E 95 14)."},
        {"drop-writes", "Fault: page writes are acknowledged but not stored; verify fails."},
        {"clear-memories-on-write",
         "Fault: a flash write through the bootloader empties memories 1 to 4 (text \"\", "
         "repeat 5), as a firmware that lays out its EEPROM anew."},
        {"ignore-stores",
         "Fault: the unit takes every store (C, F, G, H) without a word, as ever, but keeps what "
         "it held: its memories, tone, output mode and knob direction read back unchanged."},
        {"seed", "Seed of the garbling (1).", "n", "1"},
        {"keying-speedup",
         "Key <n> times faster than the speed asked for, echoes included, and run the beacon's "
         "repeat intervals as fast, so that hours of keying pass in minutes (1).",
         "n", "1"},
        {"beacon",
         "Repeat as a beacon does: each memory 1 to 4 that holds text to key and an interval "
         "above 0 is keyed its interval after the power-up and again its interval after each "
         "keying of it ended, at the speed of the knob."},
        {"memory",
         "Store <n>:<seconds>:<text> as memory n (1 to 4) at the start, in place of the "
         "built-in one (an empty text or 0 seconds never repeats); may be given more than once.",
         "n:seconds:text"},
        {"fall-silent-after",
         "Fault: <seconds> after each power-up the beacon stops repeating; the unit still "
         "answers and keys what it is sent.",
         "seconds"},
        {"silent-for",
         "With --fall-silent-after: the beacon repeats again after <seconds> of silence.",
         "seconds"},
    });
    // parse() rather than process(), which would print and end the program itself; here the caller
    // gets the exit code.
    if (!parser.parse(arguments)) {
        print(stderr, "qzsim: " + parser.errorText() + "\n");
        exitCode = 2;
        return std::nullopt;
    }
    // Served before any value is checked, so --help works beside a bad --boot-ms. An unknown
    // option has already failed in parse().
    if (parser.isSet("help")) {
        print(stdout, parser.helpText().trimmed() + "\n");
        exitCode = 0;
        return std::nullopt;
    }
    if (parser.isSet("version")) {
        print(stdout, QStringLiteral("qzsim %1\n").arg(vesk::appVersionText()));
        exitCode = 0;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, "qzsim: unexpected argument " + parser.positionalArguments().first() + "\n");
        exitCode = 2;
        return std::nullopt;
    }

    // The references and the pointers in the table below reach into this object, so a value that
    // passes lands directly in the result.
    Options options;
    SimulatorOptions &sim = options.simulator;
    DeviceOptions &device = sim.device;
    int seed = 1;
    // Checked in this order, not that of the command line. The lower bounds of the baud rate and
    // the speedup keep both above zero. A bootloader window longer than the boot time is accepted:
    // Device::advance() still leaves Booting when boot-ms is over.
    const IntOption numbers[] = {
        {"boot-ms", &device.bootMs, 0, 600000},
        {"bootloader-ms", &device.bootloaderWindowMs, 0, 600000},
        {"bootloader-baud", &device.bootloaderBaud, 300, 1000000},
        {"reply-delay", &device.replyDelayMs, 0, 600000},
        {"seed", &seed, 0, 2147483647},
        {"keying-speedup", &device.keyingSpeedup, 1, 100000},
    };
    for (const IntOption &number : numbers) {
        if (!readNumber(parser, number, exitCode))
            return std::nullopt;
    }
    // Read through an int because IntOption holds an int pointer; the range from 0 up makes the
    // conversion lossless.
    device.seed = quint32(seed);
    // No default exists, so the guard is needed. When absent, the field keeps its initial value;
    // the simulator acts on values of 0 and above, counting from the first open.
    if (parser.isSet("unplug-after")) {
        int unplugAfterMs = -1;
        const IntOption unplug{"unplug-after", &unplugAfterMs, 0, 86400000};
        if (!readNumber(parser, unplug, exitCode))
            return std::nullopt;
        sim.unplugAfterMs = unplugAfterMs;
    }

    if (parser.isSet("noise")) {
        int noiseAfterMs = -1;
        const IntOption noise{"noise", &noiseAfterMs, 0, 86400000};
        if (!readNumber(parser, noise, exitCode))
            return std::nullopt;
        sim.noiseAfterMs = noiseAfterMs;
    }
    // The same seed starts both the device's garbling and the simulator's noise, each with its own
    // generator.
    sim.noiseSeed = quint32(seed);
    if (!readBeacon(parser, device.beacon, exitCode) || !readMemories(parser, options, exitCode))
        return std::nullopt;

    // --id-line wins over the model, version and serial; testing isSet() lets an empty text
    // through, which sends a bare CR LF. The three-argument arg() substitutes in one pass, so a %2
    // inside the model text is not replaced. The defaults give "DA10 v1.23 S/N : 50731 " and CR
    // LF.
    device.identification =
        parser.isSet("id-line")
            ? parser.value("id-line").toLocal8Bit() + "\r\n"
            : QStringLiteral("%1 v%2 S/N : %3 \r\n")
                  .arg(parser.value("model"), parser.value("fw-version"), parser.value("serial"))
                  .toLocal8Bit();
    const QString resetNoise = parser.value("reset-noise");
    // Checked first because fromHex() silently skips characters that are not hex digits. F0 and
    // F00F pass, F and "F0 0F" do not; the empty string of an absent option passes and gives no
    // bytes, and Simulator::schedule() drops an empty output.
    static const QRegularExpression hexBytes(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
    if (!hexBytes.match(resetNoise).hasMatch()) {
        print(stderr, QStringLiteral("qzsim: --reset-noise needs bytes in hex, two digits each\n"));
        exitCode = 2;
        return std::nullopt;
    }
    device.resetNoise = QByteArray::fromHex(resetNoise.toLatin1());
    device.silent = parser.isSet("silent");
    device.noApplication = parser.isSet("no-app");
    device.garble = parser.isSet("garble");
    // Closes the bootloader window altogether, whatever --bootloader-ms says.
    device.noBootloader = parser.isSet("no-bootloader");
    device.bootloaderFaults.wrongSignature = parser.isSet("wrong-signature");
    device.bootloaderFaults.dropWrites = parser.isSet("drop-writes");
    device.clearMemoriesOnWrite = parser.isSet("clear-memories-on-write");
    device.ignoreStores = parser.isSet("ignore-stores");
    // An empty path means no link or no log: Simulator::start() skips both in that case. The paths
    // are only recorded here, and no file is opened.
    sim.linkPath = parser.value("link");
    sim.logPath = parser.value("log");
    sim.realtime = parser.isSet("realtime");
    sim.unplugAtClose = parser.isSet("unplug-at-close");
    options.flashIn = parser.value("flash");
    options.flashOut = parser.value("flash-out");
    return options;
}

} // namespace qzsim
