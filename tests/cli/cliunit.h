// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cliprogram.h"
#include "qzsimprocess.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <QtDebug>

// A simulated unit that boots quickly, and vesk-cli pointed at it.
struct Unit {
    QzSim sim;

    bool start(const QStringList &extra = {})
    {
        if (sim.start(QStringList{QStringLiteral("--boot-ms"), QStringLiteral("100")} + extra))
            return true;
        qWarning() << sim.error();
        return false;
    }

    Result cli(const QStringList &arguments, const QByteArray &input = {}) const
    {
        return runProgram(QStringLiteral(VESK_CLI_PATH),
                          QStringList{QStringLiteral("--device"), sim.slavePath()} + arguments,
                          input);
    }

    int opens() const { return sim.opens(); }

    // The command lines the unit received, in order.
    QList<QByteArray> lines() const
    {
        QList<QByteArray> out;
        for (const QzSim::Line &line : sim.receivedLines())
            out.append(line.text);
        return out;
    }

    // Waits until the log holds the lines up to the last one expected.
    bool received(const QList<QByteArray> &expected) const
    {
        if (sim.waitFor([&](const QzSim &) { return lines() == expected; }, 5000))
            return true;
        qWarning() << "received" << lines();
        return false;
    }
};

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return path;
}
