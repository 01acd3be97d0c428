// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

namespace vesk {

// Whether a standard stream is a terminal, where a person can be asked and shown a progress
// bar, rather than a pipe or a file read or written by a script.
bool isTerminal(std::FILE *stream);

} // namespace vesk
