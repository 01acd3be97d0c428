// SPDX-License-Identifier: GPL-3.0-or-later
// A unit header that reaches back to the server: the cycle.
#include "server.h"
#include <QObject>
