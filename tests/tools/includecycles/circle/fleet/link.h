// SPDX-License-Identifier: GPL-3.0-or-later
// The broker side, on the unit layer.
#include "unit/unit.h"
