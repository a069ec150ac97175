// The module's information strings, as GetPluginInfo hands them to the host:
// the API version, the module's name, then pairs of a file pattern and the
// words a host shows for it. The host layer serves them, and the tool's
// --version names the module with the same words.
#pragma once

#include <cstdint>

constexpr uint32_t kModuleInfoCount = 8;
extern const char* const kModuleInfo[kModuleInfoCount];
