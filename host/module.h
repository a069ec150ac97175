// Private to host/: process attach and detach. The Win32 entry point calls
// them; on POSIX they run when the library is loaded and unloaded.
#pragma once

void ModuleAttach();
void ModuleDetach();
