// Pictures from files: BMP or PNG, told apart by their signatures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "input/input_files.h"
#include "writer/writer.h"

bool ReadPicture(const uint8_t* data, size_t size, Picture* out, std::string* error, uint64_t maxPixels) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
        return ReadPngPicture(data, size, out, error, maxPixels);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        // A BMP holds its rows uncompressed, so its pixels take no more
        // memory than the file: the limit is checked once it is read.
        if (!ReadBmpPicture(data, size, out, error)) return false;
        std::string refusal = PixelLimitRefusal(out->width, out->height, maxPixels);
        if (refusal.empty()) return true;
        *out = Picture();
        *error = refusal;
        return false;
    }
    *out = Picture();
    *error = "not a BMP or PNG picture";
    return false;
}

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    int fd = OpenRegularFile(path, error);
    if (fd < 0) return false;
    // One read of the whole file in the usual case; a file that grows or
    // shrinks meanwhile is read as far as it goes.
    // The spare byte lets the read that finds the end land without growing.
    struct stat st;
    size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 65535;
    std::vector<uint8_t>& bytes = *out;
    bytes.resize(expected + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read: " + std::string(std::strerror(errno));
            ::close(fd);
            bytes.clear();
            return false;
        }
        if (got == 0) break;
        used += size_t(got);
    }
    ::close(fd);
    bytes.resize(used);
    return true;
}

bool ReadPictureFile(const std::string& path, Picture* out, std::string* error, uint64_t maxPixels) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes, error)) return false;
    return ReadPicture(bytes.data(), bytes.size(), out, error, maxPixels);
}
