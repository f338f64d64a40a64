#pragma once
// What to do next after a failure whose cause is known: one line of advice in Russian,
// added below the failure's own text wherever the wizard shows it. One table, so that the
// same cause is always explained in the same words.

#include <functional>
#include <string>

class TTaskState;

// Where the failure is shown; the same text can have another cause at another place.
enum class TAdviceSite {
  JTAGLink,         // the boot ROM's connection page: check, rate change, Next
  PowerLink,        // the power board's connection page
  EBootMenu,        // the Windows CE pages' menu settings and the format
  WinCELoad,        // the Windows CE load
  BootLoaderWrite,  // a boot-loader write that has begun erasing the boot ROM
  PowerWrite,       // a power-board write
};

// The advice for the failure text at that site; "" when its cause is not known.
std::string FailureAdvice(TAdviceSite site, const std::string& failure);
// The failure and, on a line of its own, its advice; the failure alone without one.
std::string WithAdvice(TAdviceSite site, const std::string& failure);
// Where a boot-loader write's end is explained: once its first erase has gone out the boot
// ROM no longer holds a whole boot loader, however the run ended; before that only the link
// was at fault.
TAdviceSite BootLoaderRunSite(const TTaskState& state);
// Runs step; an error it raises comes out as an Exception with its advice added (a
// cancellation, EAbort, and an error without advice come out as they were).
void RunWithAdvice(TAdviceSite site, const std::function<void()>& step);
