// Shell-style matching as glibc's fnmatch does it for the tool's member
// patterns: * ? [...] with ! or ^ for "not", ranges, and "\" quoting the next
// character. Windows has no fnmatch; this is its Win32 stand-in.
#pragma once

#define FNM_NOMATCH 1
#define FNM_NOESCAPE 0x02
#define FNM_CASEFOLD 0x10

int fnmatch(const char* pattern, const char* name, int flags);
