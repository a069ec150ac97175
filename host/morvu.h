// The module as the host viewer calls it: the calling convention, the progress
// callback's type and the five exported functions. The result codes, flag bits
// and member record they speak in are the formats' vocabulary. The blocks they
// hand over are movable memory handles (HGLOBAL on Win32, BlockHandle inside
// the module), which a host sees as void*; a host that locks or frees them
// uses the platform's own calls.
#pragma once

#include <cstdint>

#include "format/format.h"

#if defined(_WIN32)
#define MORVU_API __stdcall
#else
#define MORVU_API
#endif

typedef int32_t(MORVU_API* ProgressCallback)(int32_t done, int32_t total, int32_t data);

extern "C" {
int32_t MORVU_API GetPluginInfo(int32_t infoNumber, char* buffer, int32_t bufferLength);
int32_t MORVU_API IsSupported(const char* fileName, uint32_t hint);
int32_t MORVU_API GetArchiveInfo(const char* source, int32_t offset, uint32_t flags,
                                 void** outList);
int32_t MORVU_API GetFileInfo(const char* source, int32_t offset, const char* memberName,
                              uint32_t flags, MemberRecord* outRecord);
int32_t MORVU_API GetFile(const char* source, int32_t position, void** destination,
                          uint32_t flags, ProgressCallback progressCallback,
                          int32_t callbackData);
}
