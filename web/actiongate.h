// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <deque>
#include <functional>
#include <optional>

namespace vesk::web {

// When the actions of the units may start. Their waits for replies run the event loop, so an
// action of one unit that starts while another unit's action waits runs inside that wait, and
// the wait can end only after it. That costs nothing for a short action (a few replies), but a
// firmware run started so would hold the waiting action, and every later one of its unit, for
// the whole run. So a long action starts only once no action is under way on any unit; until
// then the actions that arrive are held, in arrival order, and let through once it has started
// (they then run inside its waits, which holds nobody). One long action at a time.
//
//   Open --submitLong()--> Draining --every unit idle--> LongRunning --longFinished()--> Open
//                          submit(): held                submit(): passes
//                          submitLong(): refused         submitLong(): refused
//
// A unit is idle when no action of it is queued or running and no reconnect attempt of it waits
// for the unit's identification: that wait runs the event loop too. The gate looks whether the
// units are idle when the long action is submitted and whenever finished() tells that an action
// or a reconnect attempt has ended.
class ActionGate {
public:
    using Start = std::function<void()>; // queues the action on its unit
    explicit ActionGate(std::function<bool()> unitsIdle) : m_unitsIdle(std::move(unitsIdle)) {}

    // Starts start now, or holds it while a long action waits for the units.
    void submit(Start start);
    // Starts start as soon as every unit is idle. False (and start is dropped) while a long
    // action waits or runs.
    bool submitLong(Start start);
    // An action has ended (a long one too): the waiting long action may start.
    void finished();
    // The long action has ended.
    void longFinished() { m_longRunning = false; }

    bool longRunning() const { return m_longRunning; }
    bool draining() const { return m_long.has_value(); }

private:
    void startLong();

    std::function<bool()> m_unitsIdle;
    std::optional<Start> m_long;
    bool m_longRunning = false;
    std::deque<Start> m_held;
};

} // namespace vesk::web
