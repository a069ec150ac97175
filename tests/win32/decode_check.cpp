// Fetches every picture that decode_case_writer wrote through the module's
// GetFile (MORVU.SPI, or MORVU.SPH when built for 64-bit Windows), as a host does, and compares the rows of each BMP with the plain
// reference reading; a picture the reading refuses must be refused.
//   morvu_decode_check FOLDER   (FOLDER as a Windows path, holding cases.txt)
// Run once per processor path, chosen by MORVU_DECODE_PATH.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// The position and callback data are the host's pointer-sized LONG_PTR.
typedef int32_t(__stdcall* ProgressFn)(int32_t, int32_t, LONG_PTR);
typedef int32_t(__stdcall* GetFileFn)(const char*, LONG_PTR, HGLOBAL*, uint32_t, ProgressFn, LONG_PTR);
#if defined(_WIN64)
const char kModuleName[] = "MORVU.SPH";
#else
const char kModuleName[] = "MORVU.SPI";
#endif
constexpr uint32_t kMemoryOutput = 0x100;

bool ReadFile(const std::string& path, Bytes* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    std::fclose(f);
    return true;
}

uint32_t U32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What is wrong with the picture's BMP, or an empty string.
std::string Compare(const Bytes& bmp, uint32_t depth, const Bytes& rows) {
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return "no BMP";
    uint32_t offset = U32At(&bmp[10]), width = U32At(&bmp[18]), height = U32At(&bmp[22]);
    uint32_t rowBytes = width * (depth / 8), stride = (rowBytes + 3) & ~3u;
    if (uint64_t(rowBytes) * height != rows.size()) return "size differs";
    if (uint64_t(offset) + uint64_t(stride) * height > bmp.size()) return "BMP too short";
    for (uint32_t y = 0; y < height; ++y)
        if (std::memcmp(&bmp[offset + size_t(y) * stride], &rows[size_t(y) * rowBytes], rowBytes) != 0)
            return "row " + std::to_string(y) + " differs";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("usage: morvu_decode_check FOLDER\n");
        return 2;
    }
    char modulePath[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
    char* slash = n && n < sizeof modulePath ? std::strrchr(modulePath, '\\') : nullptr;
    if (!slash || size_t(slash - modulePath) + sizeof kModuleName >= sizeof modulePath) return 1;
    std::strcpy(slash + 1, kModuleName);
    HMODULE module = LoadLibraryA(modulePath);
    GetFileFn getFile = module ? reinterpret_cast<GetFileFn>(reinterpret_cast<void*>(GetProcAddress(module, "GetFile"))) : nullptr;
    if (!getFile) {
        std::printf("FAIL cannot load %s\n", modulePath);
        return 1;
    }
    char path[512];
    if (const char* value = std::getenv("MORVU_DECODE_PATH"))
        std::printf("MORVU_DECODE_PATH=%s\n", value);

    std::string folder = argv[1];
    FILE* list = std::fopen((folder + "\\cases.txt").c_str(), "r");
    if (!list) {
        std::printf("FAIL no cases.txt in %s\n", folder.c_str());
        return 1;
    }
    char name[64], result[8];
    unsigned depth, checked = 0, failed = 0, decoded = 0;
    while (std::fscanf(list, "%63s %u %7s", name, &depth, result) == 3) {
        std::snprintf(path, sizeof path, "%s\\%s", folder.c_str(), name);
        bool wantOk = std::strcmp(result, "ok") == 0;
        HGLOBAL block = nullptr;
        int32_t r = getFile(path, 0, &block, kMemoryOutput, nullptr, 0);
        std::string fault;
        if ((r == 0) != wantOk) {
            fault = "result " + std::to_string(r) + ", expected " + result;
        } else if (wantOk) {
            Bytes rows, bmp;
            if (!ReadFile(std::string(path) + ".rows", &rows)) {
                fault = "no rows file";
            } else {
                const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(block));
                if (p) bmp.assign(p, p + GlobalSize(block));
                GlobalUnlock(block);
                fault = Compare(bmp, depth, rows);
                ++decoded;
            }
        }
        if (block) GlobalFree(block);
        ++checked;
        if (!fault.empty()) {
            ++failed;
            std::printf("FAIL %s (%u bits): %s\n", name, depth, fault.c_str());
        }
    }
    std::fclose(list);
    FreeLibrary(module);
    std::printf("%u pictures, %u decoded, %u failed\n", checked, decoded, failed);
    // A run that found no pictures has checked nothing.
    return failed == 0 && decoded > 100 ? 0 : 1;
}
