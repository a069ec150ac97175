// The Qt image plug-in's one way from an AIG file's bytes to a QImage,
// shared by the plug-in, its tests and its fuzz target.
#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

// An RGB888 image, or a null one with the reason in *error for anything that
// is not a whole 8- or 24-bit AIG picture, one of more pixels than the
// tool's default limit, or when memory runs out. 8-bit pictures get the RID
// colours the module finds for the file at path, or the grey ramp when path
// is empty (bytes from a buffer or a socket).
QImage AigImageFromBytes(const uint8_t* bytes, size_t size, const std::string& path, std::string* error);
