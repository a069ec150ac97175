// What the host viewer and the module share: result codes, flag bits, the
// member record, and the five exported functions.
#pragma once

#include <cstdint>

#include "platform/platform.h"

#if defined(_WIN32)
#define MORVU_API __stdcall
#else
#define MORVU_API
#endif

enum Result : int32_t {
    ResultNotImplemented = -1,
    ResultOk = 0,
    ResultBadFormat = 2,
    ResultNoMemory = 4,
    ResultReadError = 6,
};

constexpr uint32_t FlagMemoryInput = 0x1;
constexpr uint32_t FlagIgnoreCase = 0x80;
constexpr uint32_t FlagMemoryOutput = 0x100;

// 428 bytes, little-endian, no gaps: the host reads it field by field.
struct MemberRecord {
    char method[8];
    uint32_t position;
    uint32_t storedSize;
    uint32_t unpackedSize;
    uint32_t timestamp;
    char path[200];
    char fileName[200];
    uint32_t crc;
};
static_assert(sizeof(MemberRecord) == 428, "the host's record layout");

constexpr uint32_t kMemberRecordBytes = sizeof(MemberRecord);

typedef int32_t(MORVU_API* ProgressCallback)(int32_t done, int32_t total, int32_t data);

extern "C" {
int32_t MORVU_API GetPluginInfo(int32_t infoNumber, char* buffer, int32_t bufferLength);
int32_t MORVU_API IsSupported(const char* fileName, uint32_t hint);
int32_t MORVU_API GetArchiveInfo(const char* source, int32_t offset, uint32_t flags,
                                 BlockHandle* outList);
int32_t MORVU_API GetFileInfo(const char* source, int32_t offset, const char* memberName,
                              uint32_t flags, MemberRecord* outRecord);
int32_t MORVU_API GetFile(const char* source, int32_t position, BlockHandle* destination,
                          uint32_t flags, ProgressCallback progressCallback,
                          int32_t callbackData);
}

// Process attach and detach. The Win32 entry point calls them; on POSIX they run
// when the library is loaded and unloaded.
void ModuleAttach();
void ModuleDetach();
