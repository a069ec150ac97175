// GetFile as a host sees it, against its floor in the same process: for each
// picture that write_bench_pictures put in FOLDER, GetFile and a fresh
// movable block of the BMP's size filled with memcpy, timed alternately,
// repetition by repetition. One line per picture: its name, class, depth,
// the median GetFile and floor times in milliseconds and the median ratio.
//   getfile_host FOLDER [REPETITIONS]
// With --folders SMALL BIG, the palette search's figure instead: GetFile of
// the first picture named in SMALL's list, taken from SMALL and from BIG
// alternately (write_bench_pictures --folders writes both): the two medians
// in milliseconds, the median of the per-repetition differences, and the
// median ratio.
// Built twice from this one source: natively against the module's core, and
// for Windows, where it loads MORVU.SPI (MORVU.SPH in the 64-bit tree)
// beside itself (or --module PATH) and runs under Wine. Every large block on Win32 comes with fresh pages; run the
// native build with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=65536 for the
// same footing.
#if defined(_WIN32)
#include <windows.h>
#else
#include "host/morvu.h"
#endif
// The blocks through the platform layer in both builds: on Win32 its blocks
// are the host's GlobalAlloc blocks.
#include "platform/platform.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

#if defined(_WIN32)
// The host's LONG_PTR: 32 bits for MORVU.SPI, 64 for MORVU.SPH.
typedef int32_t(__stdcall* ProgressFn)(int32_t, int32_t, INT_PTR);
typedef int32_t(__stdcall* GetFileFn)(const char*, INT_PTR, HGLOBAL*, uint32_t, ProgressFn, INT_PTR);
GetFileFn gGetFile = nullptr;

// GetFile into a memory block; 0 is success in the host's API.
int32_t GetFileBlock(const char* path, void** block) {
    return gGetFile(path, 0, reinterpret_cast<HGLOBAL*>(block), 0x100, nullptr, 0);
}

const char kSeparator = '\\';
#else
int32_t GetFileBlock(const char* path, void** block) {
    return GetFile(path, 0, block, FlagMemoryOutput, nullptr, 0);
}

const char kSeparator = '/';
#endif

bool Fetch(const char* path, size_t* bytes) {
    void* block = nullptr;
    if (GetFileBlock(path, &block) != 0) return false;
    *bytes = BlockBytes(block);
    FreeBlock(block);
    return true;
}

void FreshFill(const std::vector<uint8_t>& bmp) {
    BlockHandle block = AllocMovable(uint32_t(bmp.size()));
    void* at = block ? LockBlock(block) : nullptr;
    if (!at) std::exit(1);
    std::memcpy(at, bmp.data(), bmp.size());
    UnlockBlock(block);
    FreeBlock(block);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <typename F>
double Seconds(F f) {
    auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const char* folder = nullptr;
    const char* module = nullptr;
    const char* big = nullptr;
    int repetitions = 11;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc)
            module = argv[++i];
        else if (std::strcmp(argv[i], "--folders") == 0 && i + 2 < argc)
            folder = argv[++i], big = argv[++i];
        else if (!folder)
            folder = argv[i];
        else
            repetitions = std::max(3, std::atoi(argv[i])) | 1;
    }
    if (!folder) {
        std::fprintf(stderr, "usage: getfile_host [--module PATH] FOLDER [REPETITIONS]\n");
        return 2;
    }
#if defined(_WIN32)
    char modulePath[MAX_PATH];
    if (module) {
        std::snprintf(modulePath, sizeof modulePath, "%s", module);
    } else {
        DWORD n = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
        char* slash = n && n < sizeof modulePath ? std::strrchr(modulePath, '\\') : nullptr;
        if (!slash || size_t(slash - modulePath) + 11 >= sizeof modulePath) return 1;
        std::strcpy(slash + 1, sizeof(void*) == 8 ? "MORVU.SPH" : "MORVU.SPI");
    }
    HMODULE library = LoadLibraryA(modulePath);
    gGetFile = library ? reinterpret_cast<GetFileFn>(reinterpret_cast<void*>(GetProcAddress(library, "GetFile")))
                       : nullptr;
    if (!gGetFile) {
        std::fprintf(stderr, "cannot load %s\n", modulePath);
        return 1;
    }
#else
    (void)module;
#endif
    std::string list = std::string(folder) + kSeparator + "pictures.txt";
    FILE* f = std::fopen(list.c_str(), "r");
    if (!f) {
        std::fprintf(stderr, "no %s\n", list.c_str());
        return 1;
    }
    char name[128], cls[32];
    unsigned depth;
    if (big) {
        bool listed = std::fscanf(f, "%127s %31s %u", name, cls, &depth) == 3;
        std::fclose(f);
        if (!listed) return 1;
        std::string small = std::string(folder) + kSeparator + name;
        std::string beside = std::string(big) + kSeparator + name;
        size_t bytes = 0;
        if (!Fetch(small.c_str(), &bytes) || !Fetch(beside.c_str(), &bytes)) {
            std::fprintf(stderr, "GetFile fails on %s\n", name);
            return 1;
        }
        std::vector<double> a, b, difference, ratio;
        for (int r = 0; r < repetitions; ++r) {
            double s = Seconds([&] { Fetch(small.c_str(), &bytes); });
            double t = Seconds([&] { Fetch(beside.c_str(), &bytes); });
            a.push_back(s), b.push_back(t), difference.push_back(t - s), ratio.push_back(t / s);
        }
        std::printf("%s small %.4f big %.4f difference %.4f ratio %.3f\n", name, Median(a) * 1e3, Median(b) * 1e3,
                    Median(difference) * 1e3, Median(ratio));
        return 0;
    }
    while (std::fscanf(f, "%127s %31s %u", name, cls, &depth) == 3) {
        std::string path = std::string(folder) + kSeparator + name;
        size_t bytes = 0;
        if (!Fetch(path.c_str(), &bytes)) {
            std::fprintf(stderr, "GetFile fails on %s\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> bmp(bytes, 0x5A);
        FreshFill(bmp);   // warm once, as GetFile above
        std::vector<double> fetch, floor, ratio;
        for (int r = 0; r < repetitions; ++r) {
            double a = Seconds([&] { Fetch(path.c_str(), &bytes); });
            double b = Seconds([&] { FreshFill(bmp); });
            fetch.push_back(a), floor.push_back(b), ratio.push_back(a / b);
        }
        std::printf("%s %s %u %.4f %.4f %.3f\n", name, cls, depth, Median(fetch) * 1e3, Median(floor) * 1e3,
                    Median(ratio));
    }
    std::fclose(f);
    return 0;
}
