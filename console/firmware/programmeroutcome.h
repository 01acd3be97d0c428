// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "firmware/toolrunner.h"

#include <QString>

namespace vesk {

// Why a programmer run failed, in plain words for the user and starting in lower case so that
// it reads after a stage ("Writing the new firmware failed: ..."). Empty when the run
// succeeded: it ended by itself with status 0. limitMs is the bound a stopped run was given.
QString programmerFailure(const ToolRun &run, int limitMs);

// True when what the programmer has written so far reports trouble: an error, or an attempt to
// reach the unit that failed. Under "-q -q" a run that goes well writes nothing of the kind.
bool programmerComplains(const QString &output);

} // namespace vesk
