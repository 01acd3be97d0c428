// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vesk {

class Form1;
class Services;
class ToolRunner;
struct SharedState;

// Makes the configuration window's "FW   Upgrade" show the firmware update window modally. The
// window is created on first use, over the configuration window, and afterwards only shown
// again, so its browser keeps its drive, folder and selection. Every reference must outlive
// form1.
void attachFirmwareWindow(Form1 &form1, SharedState &shared, Services &services,
                          ToolRunner &runner);

} // namespace vesk
