#pragma once
// The baud rates a device of the command protocol supports, by index.

#include <cstdint>
#include <vector>

using TDeviceBaudRates = std::vector<int32_t>;
