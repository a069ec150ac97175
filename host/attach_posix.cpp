// On POSIX the loader runs these when the library comes and goes, so a host
// program only calls the exports, as a Win32 host would.
#include "host/module.h"

__attribute__((constructor)) static void MorvuLoaded() { ModuleAttach(); }
__attribute__((destructor)) static void MorvuUnloaded() { ModuleDetach(); }
