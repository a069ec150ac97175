// What every export's probe costs per table entry in MORVU.SPI under Wine,
// for two builds of the module at once (an older and a newer one), taken
// alternately round by round: GetFile on the first member of a 10,000- and a
// 100,000-member archive against a one-member one, in blocks of calls (the
// first call of a block loads the cache and is not timed). Prints, per module
// and archive kind, the median call times and (big - small) / members, and
// the median of the per-round ratios newer / older.
//   i686-w64-mingw32-g++ -O2 -static -o reprobe_host.exe bench/reprobe_host.cpp
//   wine reprobe_host.exe OLD.SPI NEW.SPI FOLDER [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
typedef int32_t(__stdcall* GetFileFn)(const char*, int32_t, HGLOBAL*, uint32_t, void*, int32_t);
typedef int32_t(__stdcall* GetArchiveInfoFn)(const char*, int32_t, uint32_t, HGLOBAL*);

void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> Fgf(uint32_t n) {
    std::vector<uint8_t> b = {'@', 'F', 'G', 'F'};
    PutU32(b, 12);
    PutU32(b, n);
    uint32_t at = 12 + 12 * n;
    for (uint32_t i = 0; i < n; ++i, at += 18) {
        PutU32(b, 0);
        PutU32(b, at);
        PutU32(b, 18);
    }
    for (uint32_t i = 0; i < n; ++i) b.insert(b.end(), 18, uint8_t(i));
    return b;
}

std::vector<uint8_t> Nsc(uint32_t n) {
    std::vector<uint8_t> b = {'N', 'S', 'C', 'F'};
    uint32_t at = 4 + 4 * (n + 1);
    for (uint32_t i = 0; i <= n; ++i, at += 18) PutU32(b, at);
    for (uint32_t i = 0; i < n; ++i) b.insert(b.end(), 18, uint8_t(i));
    return b;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr) ||
        done != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    CloseHandle(h);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Module {
    GetFileFn getFile;
};

double BlockPerCall(const Module& m, const std::string& path, uint32_t position, int calls) {
    auto fetch = [&]() {
        HGLOBAL block = nullptr;
        if (m.getFile(path.c_str(), int32_t(position), &block, 0x100, nullptr, 0) != 0) {
            std::fprintf(stderr, "GetFile %s failed\n", path.c_str());
            std::exit(1);
        }
        GlobalFree(block);
    };
    fetch();
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) fetch();
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: reprobe_host OLD.SPI NEW.SPI FOLDER [ROUNDS]\n");
        return 2;
    }
    Module modules[2];
    for (int i = 0; i < 2; ++i) {
        HMODULE h = LoadLibraryA(argv[1 + i]);
        modules[i].getFile = h ? reinterpret_cast<GetFileFn>(GetProcAddress(h, "GetFile")) : nullptr;
        if (!modules[i].getFile) {
            std::fprintf(stderr, "cannot load %s\n", argv[1 + i]);
            return 1;
        }
    }
    std::string folder = argv[3];
    int rounds = argc > 4 ? std::atoi(argv[4]) : 15;
    struct Kind {
        const char* name;
        std::vector<uint8_t> (*build)(uint32_t);
        uint32_t headerBytes, entryBytes;
    };
    const Kind kinds[] = {{"fgf", Fgf, 12, 12}, {"nsc", Nsc, 4, 4}};
    std::printf("kind members module small_us big_us ns_per_entry | median new/old of big calls\n");
    for (const Kind& k : kinds) {
        for (uint32_t n : {10000u, 100000u}) {
            std::string small = folder + "\\small." + k.name, big = folder + "\\big." + k.name;
            Write(small, k.build(1));
            Write(big, k.build(n));
            uint32_t smallAt = k.headerBytes + k.entryBytes * 1 + (k.name[0] == 'n' ? 4 : 0);
            uint32_t bigAt = k.headerBytes + k.entryBytes * n + (k.name[0] == 'n' ? 4 : 0);
            std::vector<double> smallCall[2], bigCall[2], perEntry[2], ratio;
            int calls = n > 10000 ? 10 : 50;
            for (int r = 0; r < rounds; ++r) {
                double b[2];
                for (int i = 0; i < 2; ++i) {
                    // Alternate which module goes first, round by round.
                    int m = r % 2 ? 1 - i : i;
                    double s = BlockPerCall(modules[m], small, smallAt, calls);
                    b[m] = BlockPerCall(modules[m], big, bigAt, calls);
                    smallCall[m].push_back(s);
                    bigCall[m].push_back(b[m]);
                    perEntry[m].push_back((b[m] - s) / n);
                }
                ratio.push_back(b[1] / b[0]);
            }
            for (int m = 0; m < 2; ++m)
                std::printf("%s %u %s %.1f %.1f %.2f%s", k.name, unsigned(n), m ? "new" : "old",
                            Median(smallCall[m]) * 1e6, Median(bigCall[m]) * 1e6, Median(perEntry[m]) * 1e9,
                            m ? "" : "\n");
            std::printf(" | %.3f\n", Median(ratio));
        }
    }
    return 0;
}
