// Placeholder until extraction lands.
#include "convert/convert.h"

Result ExtractStoredMember(const char*, uint32_t, BlockHandle*) { return ResultNotImplemented; }
Result ExtractConvertedMember(const char*, uint32_t, BlockHandle*) { return ResultNotImplemented; }
