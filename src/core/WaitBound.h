#pragma once
// The bound of a wait whose time-out or count came in below 1. The settings refuse such a
// value where it is entered and read it as the key's default where it is stored, so one
// that reaches a wait comes from a caller's own code; it waits the key's default instead
// of for ever (a time-out of 0 or a negative one cast to unsigned has no end).
// Stateless; any thread.

#include <cstdint>

// value when it is at least 1; otherwise the default of the setting with that INI key
// ("JTimeout", "MenuTimeout"), with a log line.
int32_t AtLeastOneOrDefault(int32_t value, const char* key);

// value when the setting with that INI key takes it (its range); otherwise the key's
// default, with a log line. For a value that reaches a worker from elsewhere than the file.
int32_t InRangeOrDefault(int32_t value, const char* key);
