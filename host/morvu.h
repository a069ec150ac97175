// The module as the host viewer calls it: the calling convention, the progress
// callback's type and the five exported functions. The result codes, the flag
// bits, the member record and the widths of the pointer-sized arguments are
// the host's (host/host_record.h); the record and the widths are 32- or
// 64-bit, and so differ between MORVU.SPI and MORVU.SPH. The
// blocks they hand over are movable memory handles (HGLOBAL on Win32, BlockHandle inside
// the module), which a host sees as void*; a host that locks or frees them
// uses the platform's own calls.
#pragma once

#include <cstdint>

#include "format/format.h"
#include "host/host_record.h"

#if defined(_WIN32)
#define MORVU_API __stdcall
#else
#define MORVU_API
#endif

typedef int32_t(MORVU_API* ProgressCallback)(int32_t done, int32_t total, HostLong data);

extern "C" {
int32_t MORVU_API GetPluginInfo(int32_t infoNumber, char* buffer, int32_t bufferLength);
int32_t MORVU_API IsSupported(const char* fileName, HostUlong hint);
int32_t MORVU_API GetArchiveInfo(const char* source, HostLong offset, uint32_t flags,
                                 void** outList);
int32_t MORVU_API GetFileInfo(const char* source, HostLong offset, const char* memberName,
                              uint32_t flags, HostRecord* outRecord);
int32_t MORVU_API GetFile(const char* source, HostLong position, void** destination,
                          uint32_t flags, ProgressCallback progressCallback,
                          HostLong callbackData);
}
