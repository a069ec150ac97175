// JSON text for the commands' --json output.
#pragma once

#include <string>

// A JSON string literal, quotes included. Valid UTF-8 passes through; any
// other byte of a name becomes \u00XX, so the output is always valid JSON.
std::string JsonString(const std::string& bytes);

// A name for plain text output: control bytes become \u00XX and "\" becomes
// "\\" as in JSON, everything else (double-byte names too) stays as it is.
std::string EscapeControlBytes(const std::string& bytes);
