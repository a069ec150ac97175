// Which member names may become file names in an output folder, and under
// which extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A member name is used as a file name in the output folder only when it is a
// single plain component: not empty, not "." or "..", no "/" or "\", no
// control bytes. Empty when acceptable, else why not.
std::string UnsafeNameReason(const std::string& name);

// folder/name with one "/" between them however the folder was typed ("out/"
// as well as "out"); name alone when there is no folder.
std::string JoinPath(const std::string& folder, const std::string& name);

// Replaces a trailing ".BMP" (any case) with the extension given.
std::string ReplaceBmpExtension(const std::string& name, const char* extension);

// The kinds of file the writing commands make.
enum class WrittenKind { Aig, Nsc, Fgf, Rid, Png };

// Whether a command may replace what lies at path: nothing there, or a file
// of the kind it writes (told by its signature; a RID palette, which has
// none, by its 768 bytes; a PNG also in place of an empty file, the name a
// thumbnailer's caller makes for it). Empty when it may, else the
// words for the refusal; --force is the caller's to weigh. This keeps a
// forgotten output name from replacing one of the files meant as input.
std::string ReplaceRefusal(const std::string& path, WrittenKind kind);

// The folder extract writes to when not told: the archive's file name without
// its extension, in the current folder. Empty when that is a plain name (put
// in *folder), else why not.
std::string DefaultOutputFolder(const std::string& archive, std::string* folder);
