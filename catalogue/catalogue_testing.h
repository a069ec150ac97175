// For tests only: the probes by name, and a way to make the cache keep
// records it should drop.
#pragma once

#include "catalogue/catalogue.h"

// The probes, opening the file by name first.
Result ProbeFgf(const char* fileName, uint32_t* outCount);
Result ProbeNscOrAig(const char* fileName, uint32_t* outCount);

// Takes the file now under the cached name for the one the records
// came from, as a rewrite within one tick of the file system's clock is, so
// that the records are read against bytes they no longer describe.
void CatalogueKeepRecordsForTests(const char* archiveName);
