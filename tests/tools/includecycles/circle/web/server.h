// SPDX-License-Identifier: GPL-3.0-or-later
// A header of the server that uses the broker side.
#include "link.h"
