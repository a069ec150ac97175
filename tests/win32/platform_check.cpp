// The Win32 half of the platform layer where the module's own tests do not
// reach it: reads at a position (the extraction tool's workers share one
// open file) and stamps taken by name (the palette search's kept answers).
// Run under Wine; prints one line per check and exits 1 on any failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/win32/file_times.h"

namespace {

int gFailures = 0;

struct Reader {
    File* file;
    const std::vector<unsigned char>* bytes;
    uint32_t seed;
    int wrong;
};

DWORD WINAPI ReadAtPositions(void* argument) {
    Reader* r = static_cast<Reader*>(argument);
    unsigned char b[32];
    for (uint32_t k = 0; k < 500; ++k) {
        uint32_t at = (k * 37 + r->seed * 101) % 992;
        if (r->file->ReadAt(at, b, 32) != 32 || std::memcmp(b, r->bytes->data() + at, 32) != 0) ++r->wrong;
    }
    return 0;
}

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++gFailures;
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    if (!GetTempPathA(sizeof temp, temp)) return 1;
    std::string folder = std::string(temp) + "morvu-platform-" + std::to_string(GetCurrentProcessId());
    if (!CreateDirectoryA(folder.c_str(), nullptr)) return 1;
    std::string path = folder + "\\bytes.bin";
    std::vector<unsigned char> bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
    HANDLE w = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD wrote = 0;
    bool written = w != INVALID_HANDLE_VALUE && WriteFile(w, bytes.data(), DWORD(bytes.size()), &wrote, nullptr) &&
                   wrote == bytes.size();
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    Check(written, "fixture written");

    File file;
    Check(file.Open(path.c_str()), "the file opens");
    unsigned char got[16];
    struct Case { uint32_t offset, bytes, expected; const char* what; };
    const Case cases[] = {
        {100, 10, 10, "ReadAt inside the file"},
        {0, 16, 16, "ReadAt at the start"},
        {1020, 10, 4, "ReadAt across the end is short"},
        {1024, 4, 0, "ReadAt at the end gives nothing"},
        {5000, 4, 0, "ReadAt past the end gives nothing"},
    };
    for (const Case& c : cases) {
        std::memset(got, 0xCD, sizeof got);
        uint32_t n = file.ReadAt(c.offset, got, c.bytes);
        Check(n == c.expected && std::memcmp(got, bytes.data() + (c.offset < 1024 ? c.offset : 0), n) == 0, c.what);
    }
    // A read at a position and a seek with a read after it do not disturb
    // each other's bytes.
    Check(file.Seek(8) && file.Read(got, 4) == 4 && std::memcmp(got, bytes.data() + 8, 4) == 0,
          "Seek and Read after ReadAt");

    // Threads reading the one open file at positions of their own.
    Reader readers[4];
    HANDLE threads[4];
    for (uint32_t t = 0; t < 4; ++t) {
        readers[t] = Reader{&file, &bytes, t, 0};
        threads[t] = CreateThread(nullptr, 0, ReadAtPositions, &readers[t], 0, nullptr);
    }
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE h : threads) CloseHandle(h);
    Check(readers[0].wrong + readers[1].wrong + readers[2].wrong + readers[3].wrong == 0,
          "four threads read at their own positions");

    FileStamp opened, named, missing;
    Check(file.Stamp(&opened) && StampPath(path.c_str(), &named) && SameStamp(opened, named) && named.bytes == 1024,
          "StampPath gives what File::Stamp gives");
    Check(!StampPath((folder + "\\no-such-file").c_str(), &missing), "StampPath of a missing name fails");
    FileStamp dir;
    Check(StampPath((folder + "\\.").c_str(), &dir), "StampPath of a folder");
    Check(!StampSettled(named), "a file written a moment ago is not settled");
    file.Close();
    Check(SetWrittenAgo(path, 1000) && StampPath(path.c_str(), &named) && StampSettled(named),
          "a file written 1000 seconds ago is settled");

    DeleteFileA(path.c_str());
    RemoveDirectoryA(folder.c_str());
    std::printf("%d failed\n", gFailures);
    return gFailures == 0 ? 0 : 1;
}
