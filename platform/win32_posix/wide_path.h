// UTF-8 and UTF-16 for the Win32 halves: the tool keeps every name as UTF-8
// and the system takes UTF-16. Bytes that are not UTF-8 give an empty answer,
// which no file is named.
#pragma once

#include <windows.h>

#include <string>

// For a path. The system reads "/" as "\\" except after the "\\?\\" prefix
// of long paths; there the tool's own joins with "/" are turned into "\\".
inline std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &wide[0], n);
    if (wide.compare(0, 4, L"\\\\?\\") == 0)
        for (wchar_t& c : wide)
            if (c == L'/') c = L'\\';
    return wide;
}

inline std::string Utf8FromWide(const wchar_t* text, size_t length) {
    if (length == 0) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string narrow(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(length), &narrow[0], n, nullptr, nullptr);
    return narrow;
}

inline std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

// A system error in words, without the line end the system adds.
inline std::string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = n ? Utf8FromWide(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return words;
}
