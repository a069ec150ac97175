// The module's life in the host process.
#include <windows.h>

#include "host/module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // The module keeps no per-thread state, so thread notifications would
        // only cost the host a call per thread.
        DisableThreadLibraryCalls(instance);
        ModuleAttach();
        break;
    case DLL_PROCESS_DETACH:
        ModuleDetach();
        break;
    default:
        break;
    }
    return TRUE;
}
