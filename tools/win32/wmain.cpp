// The tool's entry point on Windows. The command line arrives as UTF-16,
// whatever the ANSI code page, and every command then sees its arguments as
// UTF-8, the form it keeps names in on every system; the files are opened
// through the wide API (platform/win32_posix). Standard output and error
// are binary, so that --stdout delivers a member's bytes unchanged and the
// text is the same bytes as on Linux; a console is told the text is UTF-8.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32_posix/wide_path.h"

// tools/main.cpp's main, renamed by the build for this entry point.
int MorvuToolMain(int argc, char** argv);

namespace {

bool IsConsole(FILE* stream) {
    DWORD mode = 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    UseUtf8FileNames();
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (IsConsole(stdout) || IsConsole(stderr)) {
        SetConsoleOutputCP(CP_UTF8);
        // The progress line moves the cursor back with escape sequences.
        for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
            HANDLE h = GetStdHandle(which);
            DWORD mode = 0;
            if (GetConsoleMode(h, &mode)) SetConsoleMode(h, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */);
        }
    }
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(Utf8FromWide(argv[i], wcslen(argv[i])));
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(&a[0]);
    pointers.push_back(nullptr);
    return MorvuToolMain(argc, pointers.data());
}
