// SPDX-License-Identifier: GPL-3.0-or-later
// The server's report, made of the unit's one of the same name.
#include "unit/report.h"
