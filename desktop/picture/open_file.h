// Finding the file a picture came from, for the RID palette beside it, when
// a host hands over a descriptor or only bytes. Linux (/proc/self/fd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The path of the file open on fd, when the name it was opened under still
// leads to that same file; else empty (a pipe, a file removed or renamed).
std::string PathOfDescriptor(int fd);

// GdkPixbuf and Qt hand a reader only bytes on most of their ways (a
// GInputStream, a GdkPixbufLoader or QBuffer fed by a file manager or
// viewer), yet the program reading them usually holds the file open: the
// path of a regular file open in this process whose whole content is these
// bytes, or empty.
std::string PathHoldingBytes(const uint8_t* bytes, size_t size);
