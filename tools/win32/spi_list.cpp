// spi-list: a minimal Win32 host for the demonstration. It loads the plug-in
// the way an image viewer does (MORVU.SPI in a 32-bit process, MORVU.SPH in a
// 64-bit one), lists each archive it is given through the module and fetches
// every member, printing what a viewer would see.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The API as a host declares it: offsets, positions and callback data are
// pointer-sized in the 64-bit convention, and so are the record's numbers.
#if defined(_WIN64)
using HostLong = int64_t;
constexpr const char* kModuleName = "MORVU.SPH";
constexpr uint32_t kRecordBytes = 448;
constexpr uint32_t kNumberBytes = 8;
#else
using HostLong = int32_t;
constexpr const char* kModuleName = "MORVU.SPI";
constexpr uint32_t kRecordBytes = 428;
constexpr uint32_t kNumberBytes = 4;
#endif
// method[8], then position, storedSize, unpackedSize, timestamp, then path[200]
// and fileName[200].
constexpr uint32_t kPositionOffset = 8;
constexpr uint32_t kFileNameOffset = 8 + 4 * kNumberBytes + 200;

typedef int32_t(__stdcall* GetPluginInfoFn)(int32_t, char*, int32_t);
typedef int32_t(__stdcall* IsSupportedFn)(const char*, HostLong);
typedef int32_t(__stdcall* GetArchiveInfoFn)(const char*, HostLong, uint32_t, HLOCAL*);
typedef int32_t(__stdcall* GetFileFn)(const char*, HostLong, HLOCAL*, uint32_t, void*, HostLong);
constexpr uint32_t kMemoryOutput = 0x100;

// GetProcAddress hands back a generic function pointer; going through void*
// says the cast to the export's real type is meant.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The record's numbers never pass 32 bits (the formats are 32-bit); the upper
// half of a 64-bit one is zero.
uint32_t Number(const uint8_t* record, int index) {
    const uint8_t* p = record + kPositionOffset + index * kNumberBytes;
    return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// One archive listed and every member fetched, as a viewer would; the
// number of calls that failed.
int ListArchive(const char* archive, IsSupportedFn isSupported, GetArchiveInfoFn getArchiveInfo,
                GetFileFn getFile) {
    int failures = 0;
    std::printf("\n%s: IsSupported %d\n", archive, isSupported(archive, 0));
    HLOCAL list = nullptr;
    int32_t r = getArchiveInfo(archive, 0, 0, &list);
    if (r != 0) {
        std::printf("  GetArchiveInfo -> %d\n", int(r));
        return 1;
    }
    const uint8_t* records = static_cast<const uint8_t*>(LocalLock(list));
    std::printf("  %-16s %10s %10s %10s  GetFile\n", "name", "position", "stored", "delivered");
    for (const uint8_t* rec = records; rec[0]; rec += kRecordBytes) {
        uint32_t position = Number(rec, 0);
        HLOCAL member = nullptr;
        int32_t got = getFile(archive, HostLong(position), &member, kMemoryOutput, nullptr, 0);
        char fetched[64];
        if (got == 0) {
            const uint8_t* bytes = static_cast<const uint8_t*>(LocalLock(member));
            std::snprintf(fetched, sizeof fetched, "%lu bytes%s", (unsigned long)LocalSize(member),
                          bytes[0] == 'B' && bytes[1] == 'M' ? ", a BMP" : "");
            LocalUnlock(member);
            LocalFree(member);
        } else {
            std::snprintf(fetched, sizeof fetched, "result %d", int(got));
            ++failures;
        }
        std::printf("  %-16s %10lu %10lu %10lu  %s\n", reinterpret_cast<const char*>(rec + kFileNameOffset),
                    (unsigned long)position, (unsigned long)Number(rec, 1), (unsigned long)Number(rec, 2),
                    fetched);
    }
    LocalUnlock(list);
    LocalFree(list);
    return failures;
}

}  // namespace

int main(int argc, char** argv) {
    char modulePath[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
    char* slash = n ? std::strrchr(modulePath, '\\') : nullptr;
    if (!slash) return 1;
    std::strcpy(slash + 1, kModuleName);
    HMODULE module = LoadLibraryA(modulePath);
    if (!module) {
        std::printf("cannot load %s\n", modulePath);
        return 1;
    }
    auto getPluginInfo = Export<GetPluginInfoFn>(module, "GetPluginInfo");
    auto isSupported = Export<IsSupportedFn>(module, "IsSupported");
    auto getArchiveInfo = Export<GetArchiveInfoFn>(module, "GetArchiveInfo");
    auto getFile = Export<GetFileFn>(module, "GetFile");
    if (!getPluginInfo || !isSupported || !getArchiveInfo || !getFile) {
        std::printf("%s lacks an export\n", kModuleName);
        return 1;
    }
    char info[256];
    getPluginInfo(0, info, sizeof info);
    std::printf("%s, plug-in API %s\n", kModuleName, info);
    getPluginInfo(1, info, sizeof info);
    std::printf("%s\n", info);

    int failures = 0;
    for (int a = 1; a < argc; ++a) failures += ListArchive(argv[a], isSupported, getArchiveInfo, getFile);
    FreeLibrary(module);
    return failures ? 1 : 0;
}
