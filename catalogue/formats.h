// Private to catalogue/: the per-format halves of the loader.
#pragma once

#include "catalogue/catalogue.h"

// Each fills count records from the open file (its size is fileBytes) and
// stores how many it installed. Every failure here is ResultReadError.
Result LoadFgfRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                      MemberRecord* records, uint32_t* outCount);
Result LoadNscOrAigRecords(File& file, uint32_t fileBytes, const char* archiveName, uint32_t count,
                           MemberRecord* records, uint32_t* outCount);

// "Morvu", an empty folder, everything else zero.
void InitRecord(MemberRecord* record);
