#pragma once
// The two waits in which the Windows CE pages hold the GUI thread: a boot menu setting on
// Next, and the end of a job after Stop. The window keeps painting while they last; user
// input is held back until the wait is over, so no second Next or Stop can start inside
// one (a TBusyStep around the wait then drops it).

#include <functional>

// Runs work on a helper thread while the GUI thread runs a local loop without user input;
// returns when work has ended and raises again what it raised. For the boot menu's
// setters, which poll the menu state with sleeps of their own.
void WaitRepainting(const std::function<void()>& work);

// Runs call on the GUI thread itself, for a loader's stop, which must run there and waits
// for its job while draining the main-thread queue: a ticker posts a paint pass to that
// queue every few dozen milliseconds until call returns.
void CallRepainting(const std::function<void()>& call);
