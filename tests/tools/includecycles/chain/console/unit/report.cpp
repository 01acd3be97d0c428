// SPDX-License-Identifier: GPL-3.0-or-later
// Beside its own header, not the server's of the same name.
#include "report.h"
#include "state/value.h"
#include "missing.h"
