// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli.h"
#include "unit/unitactions.h"

#include "protocol/commands.h"
#include "protocol/inputrules.h"
#include "protocol/memoryfile.h"
#include "state/numeric.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>

namespace vesk::cli {

namespace {

// Carries out the "memory" command in two phases. parseMemory picks a builder by the first word;
// the builder checks the arguments, and for an import the whole file, and returns an Action whose
// lambda does the unit work later. Wrong input is thus refused before the lambda touches the unit.
// get and set share memoryJson and memoryLine, so both show a memory in the same form, while
// export and import move a whole MemorySnapshot through the memory file format.
QJsonObject memoryJson(int slot, const MemorySnapshot::Memory &memory)
{
    return {{"slot", slot}, {"text", memory.text}, {"repeat", memory.repeat}};
}

QString memoryLine(int slot, const MemorySnapshot::Memory &memory)
{
    return QStringLiteral("memory %1  repeat %2  %3")
        .arg(slot)
        .arg(memory.repeat)
        .arg(quotedMemoryText(memory.text));
}

// Both bounds are inclusive. In text form each line goes out as soon as its slot is read; JSON is
// collected and printed after the loop, so that the output stays one document.
void printMemories(Context &context, int first, int last)
{
    QJsonArray all;
    for (int slot = first; slot <= last; ++slot) {
        const MemorySnapshot::Memory memory = fetchUnitMemory(context.unit(), slot);
        if (!context.json())
            context.print(memoryLine(slot, memory));
        all.append(memoryJson(slot, memory));
    }
    // A single slot gives a bare object and a range gives an array: 2 to 2 prints one object, 1 to
    // 4 prints an array of four.
    if (context.json())
        context.printJson(first == last ? all.first() : QJsonValue(all));
}

Action getAction(const Arguments &args)
{
    // Position 0 is the word "get" itself, so a single positional argument means that no number
    // was given.
    args.expectPositional(1, 2, {});
    if (args.positional().size() == 1)
        return {true, [](Context &context) { printMemories(context, 1, UnitMemoryCount); }};
    const int slot = take(checkSlot(args.positional()[1]));
    return {true, [slot](Context &context) { printMemories(context, slot, slot); }};
}

Action setAction(const Arguments &args)
{
    args.expectPositional(3, 3, QStringLiteral("memory number and text"));
    const int slot = take(checkSlot(args.positional()[1]));
    const QString text = take(checkMessage(args.positional()[2]));
    // Stays empty without --repeat, so that setUnitMemory can tell "not given" from a chosen
    // interval.
    std::optional<int> repeat;
    if (const auto given = args.value(QStringLiteral("--repeat")))
        repeat = take(checkRepeat(*given));
    return {true, [=](Context &context) {
                // What is shown is the memory setUnitMemory returns, not the arguments, so an
                // interval appears even when --repeat was left out.
                const MemorySnapshot::Memory memory =
                    setUnitMemory(context.unit(), slot, text, repeat);
                if (context.json())
                    context.printJson(memoryJson(slot, memory));
                else
                    context.print(memoryLine(slot, memory));
            }};
}

void writeOutput(const QString &path, const QByteArray &content)
{
    if (path == QLatin1String("-")) {
        QFile out;
        if (out.open(stdout, QIODevice::WriteOnly) && out.write(content) == content.size())
            return;
        // Relies on fail() not returning: control would otherwise go on to a file named "-".
        fail(exitcode::UnitFailed, QStringLiteral("cannot write to standard output"));
    }
    // QSaveFile writes to a temporary file and puts it in the target's place only in commit(), so
    // a failed or short write leaves an earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        fail(exitcode::BadInput,
             QStringLiteral("cannot write the memory file %1: %2").arg(path, file.errorString()));
}

Action exportAction(const Arguments &args)
{
    args.expectPositional(2, 2, QStringLiteral("file name"));
    const QString path = args.positional()[1];
    checkOutputFile(path, QStringLiteral("memory file"));
    return {true, [path](Context &context) {
                const MemorySnapshot snapshot = fetchUnitSnapshot(context.unit());
                writeOutput(path, writeMemoryFile(snapshot));
                // With "-" the standard output already holds the memory file; a confirmation after
                // it would become part of that file.
                if (path == QLatin1String("-"))
                    return;
                if (context.json())
                    context.printJson(QJsonObject{{"exported", path}});
                else
                    context.print(QStringLiteral("memories and parameters written to ") + path);
            }};
}

Action importAction(const Arguments &args)
{
    args.expectPositional(2, 2, QStringLiteral("file name"));
    const QString path = args.positional()[1];
    const auto read = readMemoryFile(readInputFile(path, QStringLiteral("memory file")));
    // Relies on badInput() not returning, since std::get below throws when the variant holds the
    // error.
    if (const auto *error = std::get_if<MemoryFileError>(&read))
        badInput(QStringLiteral("memory file %1: %2").arg(path, error->text()));
    const MemorySnapshot snapshot = std::get<MemorySnapshot>(read);
    // The parsed snapshot is captured by value: what was checked is what gets stored, even if the
    // file changes in between.
    return {true, [path, snapshot](Context &context) {
                importUnitSnapshot(context.unit(), snapshot);
                if (context.json())
                    context.printJson(QJsonObject{{"imported", path}});
                else
                    context.print(QStringLiteral("memories and parameters stored from ") + path);
            }};
}

Action parseMemory(const QStringList &arguments)
{
    const Arguments args(QStringLiteral("memory"), arguments, {QStringLiteral("--repeat")});
    // value(0) gives an empty string when nothing follows "memory", where indexing would be out of
    // range; the last message below tells that case apart.
    const QString verb = args.positional().value(0);
    // The option is declared for the command as a whole, so the other actions have to refuse it
    // here or it would be silently ignored.
    if (verb != QLatin1String("set") && args.value(QStringLiteral("--repeat")))
        badInput(QStringLiteral("memory: --repeat belongs to \"memory set\""));
    if (verb == QLatin1String("get"))
        return getAction(args);
    if (verb == QLatin1String("set"))
        return setAction(args);
    if (verb == QLatin1String("export"))
        return exportAction(args);
    if (verb == QLatin1String("import"))
        return importAction(args);
    badInput(verb.isEmpty()
                 ? QStringLiteral("memory: missing get, set, export or import")
                 : QStringLiteral("memory: unknown action \"%1\": it must be get, set, export or "
                                  "import")
                       .arg(verb));
}

} // namespace

// The limits in the help text are written out by hand, not taken from UnitMemoryCount or the check
// functions, so they have to be changed together with those.
Command memoryCommand()
{
    return {QStringLiteral("memory"),
            QStringLiteral("memory get [N] | set N TEXT [--repeat S] | export FILE | import FILE"),
            QStringLiteral("the four message memories: read, store, back up, restore"),
            QStringLiteral(
                "memory get [N]\n"
                "    Prints memory N (1 to 4), or all four: its repeat interval and its text in\n"
                "    double quotes (\\\" for a quote, \\\\ for a backslash, \\xHH for a control\n"
                "    character). With --json: {\"slot\", \"text\", \"repeat\"} for one memory, an\n"
                "    array of them for all four.\n"
                "memory set N TEXT [--repeat S]\n"
                "    Stores TEXT (at most 60 characters, each one byte: U+0000 to U+00FF without\n"
                "    line ends; blanks at either end are kept) in memory N with a repeat interval\n"
                "    of S whole seconds (1 to 65535). Without --repeat the memory keeps its\n"
                "    interval. The memory is read back afterwards; a difference is an error.\n"
                "memory export FILE\n"
                "    Writes the unit's identity, its four memories and its parameters to FILE\n"
                "    (\"-\" for standard output) in the memory file format (see vesk-cli(1)).\n"
                "memory import FILE\n"
                "    Checks FILE (\"-\" for standard input) whole, then stores its four memories,\n"
                "    tone, output mode and speed-knob direction in the unit and reads them back.\n"
                "    The identity and speed in the file are for reference only."),
            true,
            parseMemory};
}

} // namespace vesk::cli
