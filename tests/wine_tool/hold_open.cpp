// Holds a file open with no sharing at all, as an editor or viewer might,
// until its standard input ends: the Windows tool's tests write over such a
// file. Prints "held" once the file is open.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    // "--code-page" instead prints the ANSI code page the process runs with.
    if (argc == 2 && std::wcscmp(argv[1], L"--code-page") == 0) {
        std::printf("%u\n", GetACP());
        return 0;
    }
    if (argc != 2) return 2;
    HANDLE h = CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    CloseHandle(h);
    return 0;
}
