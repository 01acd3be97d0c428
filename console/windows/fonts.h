// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vesk {

// Makes the fonts the windows name work where they are missing (Linux has none of them): each
// named family falls back to a free family of the same character widths, or the nearest in
// width, so that every caption fits the place the window gives it. Also makes the classic
// 8 pt dialog font the program's default, for the controls that name no font. Call once after
// the application object exists and before any window is built.
void useWindowFonts();

} // namespace vesk
