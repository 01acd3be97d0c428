// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simulator.h"

#include <QStringList>

#include <optional>

namespace qzsim {

struct Options {
    SimulatorOptions simulator;
    QString flashIn;
    QString flashOut;
    QList<QPair<int, DeviceMemory::Slot>> memories; // --memory: slot and what it holds
};

// Reads qzsim's command line. On --help it prints the usage and sets exitCode to 0; on a
// fault it prints why and sets exitCode to 2; both return nothing.
std::optional<Options> parseOptions(const QStringList &arguments, int &exitCode);

} // namespace qzsim
