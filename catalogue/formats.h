// Private to catalogue/: the per-format halves of the loader.
#pragma once

#include "catalogue/catalogue.h"

// The load step of each format's row (ArchiveFormat::load).
Result LoadFgfRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                      MemberRecord* records, uint32_t* outCount);
Result LoadNscOrAigRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                           MemberRecord* records, uint32_t* outCount);

// "Morvu", an empty folder, everything else zero.
void InitRecord(MemberRecord* record);
