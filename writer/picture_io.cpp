// Reading BMP and PNG pictures into a Picture, and writing PNG for the size
// reports.
//
// BMP (little-endian):
//   0   2  "BM"
//   10  4  offset of the pixel rows
//   14  4  size of the information header: 40, or a later version (52, 56,
//          108, 124) that begins the same way
//   18  4  width (signed, above 0)
//   22  4  height (signed; below 0 for a top-down picture)
//   26  2  planes
//   28  2  bits per pixel: 8, 24 or 32 read here
//   30  4  compression: only 0 (BI_RGB) read here
//   46  4  colours used (0: all 256 of an 8-bit picture)
//   14 + header size: colour table, 4 bytes per colour (blue, green, red, 0)
// Rows are padded to 4 bytes; the last row may lack its padding.
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "writer/writer.h"

namespace {

// One bounds check for every read of the file's bytes.
class ByteReader {
public:
    ByteReader(const uint8_t* d, size_t s) : data(d), size(s) {}
    uint16_t U16(size_t at) const {
        const uint8_t* p = Take(at, 2);
        return p ? uint16_t(p[0] | p[1] << 8) : 0;
    }
    uint32_t U32(size_t at) const {
        const uint8_t* p = Take(at, 4);
        return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                       uint32_t(p[3]) << 24
                 : 0;
    }
    bool Has(size_t at, size_t bytes) const { return at <= size && bytes <= size - at; }
    bool Ok() const { return !failed; }

private:
    const uint8_t* Take(size_t at, size_t bytes) const {
        if (!Has(at, bytes)) {
            failed = true;
            return nullptr;
        }
        return data + at;
    }
    const uint8_t* data;
    size_t size;
    mutable bool failed = false;
};

std::string SizeRefusal(uint64_t width, uint64_t height) {
    return "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels; an AIG picture is at most 65535 pixels wide and high";
}

bool ReadBmpPicture(const uint8_t* data, size_t size, Picture* out, std::string* error) {
    ByteReader r(data, size);
    uint32_t pixelOffset = r.U32(10);
    uint32_t headerBytes = r.U32(14);
    if (!r.Ok()) {
        *error = "the BMP file is cut short in its header";
        return false;
    }
    if (headerBytes < 40) {
        *error = "this BMP has an old OS/2 header; only Windows BMP files are read";
        return false;
    }
    int32_t width = int32_t(r.U32(18));
    int32_t signedHeight = int32_t(r.U32(22));
    uint16_t bits = r.U16(28);
    uint32_t compression = r.U32(30);
    uint32_t coloursUsed = r.U32(46);
    if (!r.Ok() || !r.Has(14, headerBytes)) {
        *error = "the BMP file is cut short in its header";
        return false;
    }
    if (compression != 0) {
        *error = "this BMP is compressed or uses bit fields; only uncompressed (BI_RGB) BMP "
                 "files are read";
        return false;
    }
    if (bits != 8 && bits != 24 && bits != 32) {
        *error = "this BMP has " + std::to_string(bits) +
                 " bits per pixel; 8-bit paletted, 24-bit and 32-bit BMP files are read";
        return false;
    }
    bool topDown = signedHeight < 0;
    uint64_t height = topDown ? uint64_t(-int64_t(signedHeight)) : uint64_t(signedHeight);
    if (width < 0) {
        *error = "the BMP's width is negative";
        return false;
    }
    if (uint64_t(width) > kMaxPictureSide || height > kMaxPictureSide) {
        *error = SizeRefusal(uint64_t(width), height);
        return false;
    }

    Picture picture;
    picture.width = uint32_t(width);
    picture.height = uint32_t(height);
    picture.depth = bits == 8 ? 8 : 24;
    if (bits == 8) {
        uint32_t colours = coloursUsed == 0 ? 256 : coloursUsed;
        if (colours > 256) {
            *error = "the BMP's palette has " + std::to_string(colours) +
                     " colours; an 8-bit picture has at most 256";
            return false;
        }
        size_t tableAt = 14 + size_t(headerBytes);
        if (!r.Has(tableAt, size_t(colours) * 4)) {
            *error = "the BMP file is cut short in its colour table";
            return false;
        }
        for (uint32_t i = 0; i < colours; ++i) {
            const uint8_t* bgrx = data + tableAt + 4 * i;
            picture.palette[3 * i] = bgrx[2];
            picture.palette[3 * i + 1] = bgrx[1];
            picture.palette[3 * i + 2] = bgrx[0];
        }
        picture.paletteCount = colours;
    }

    size_t bytesPerPixel = bits / 8;
    size_t rowBytes = size_t(picture.width) * bytesPerPixel;
    size_t stride = (rowBytes + 3) & ~size_t(3);
    size_t rows = picture.height;
    if (rows > 0 && rowBytes > 0 && (!r.Has(pixelOffset, rowBytes) ||
                     (rows - 1) > (size - pixelOffset - rowBytes) / stride)) {
        *error = "the BMP file is cut short in its pixel rows";
        return false;
    }
    size_t outRowBytes = size_t(picture.width) * (picture.depth / 8);
    picture.pixels.resize(outRowBytes * rows);
    for (size_t y = 0; y < rows; ++y) {
        // Picture rows run bottom first, as in a bottom-up BMP.
        size_t fileRow = topDown ? rows - 1 - y : y;
        const uint8_t* src = data + pixelOffset + fileRow * stride;
        uint8_t* dst = picture.pixels.data() + y * outRowBytes;
        if (bits == 32) {
            // The fourth byte of BI_RGB 32-bit pixels is unused.
            for (size_t x = 0; x < picture.width; ++x) {
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
            }
        } else {
            std::memcpy(dst, src, outRowBytes);
        }
    }
    *out = std::move(picture);
    return true;
}

// ---- PNG --------------------------------------------------------------------

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

struct PngRead {
    PngSource source;
    Picture picture;
    std::vector<uint8_t> scratch;   // rows with alpha, before the check
    std::vector<png_bytep> rows;
    std::string message;
    bool refused = false;           // our own refusal, with its message
};

void PngError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngRead*>(png_get_error_ptr(png));
    if (state->message.empty()) state->message = std::string("the PNG file is damaged: ") + text;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngReadBytes(png_structp png, png_bytep outBytes, png_size_t count) {
    auto* state = static_cast<PngRead*>(png_get_io_ptr(png));
    PngSource& s = state->source;
    if (count > s.size - s.pos) png_error(png, "the file is cut short");
    std::memcpy(outBytes, s.data + s.pos, count);
    s.pos += count;
}

[[noreturn]] void Refuse(png_structp png, PngRead* state, std::string message) {
    state->message = std::move(message);
    state->refused = true;
    png_longjmp(png, 1);
}

// Everything libpng may jump out of lives in state, which the caller owns:
// nothing here needs destroying when an error unwinds by longjmp.
bool ReadPngInto(png_structp png, png_infop info, PngRead* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, state, PngReadBytes);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    int bitDepth = png_get_bit_depth(png, info);
    int colourType = png_get_color_type(png, info);
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        Refuse(png, state, SizeRefusal(width, height));
    }
    if (bitDepth == 16) {
        Refuse(png, state,
               "this PNG has 16 bits per channel; AIG pictures keep 8, and colours are not "
               "reduced");
    }
    Picture& picture = state->picture;
    picture.width = width;
    picture.height = height;
    int channels = 0;   // bytes per pixel as libpng delivers the rows
    switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png, info, &colours, &count);
        if (count > 256) Refuse(png, state, "the PNG's palette has more than 256 colours");
        for (int i = 0; i < count; ++i) {
            picture.palette[3 * i] = colours[i].red;
            picture.palette[3 * i + 1] = colours[i].green;
            picture.palette[3 * i + 2] = colours[i].blue;
        }
        picture.paletteCount = uint32_t(count);
        picture.depth = 8;
        // Indices are kept as they are: a shared game palette depends on them.
        // Transparency (tRNS) has no place in an AIG picture and is left out.
        if (bitDepth < 8) png_set_packing(png);
        channels = 1;
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        // Grey levels become colour indices with a grey palette, which is also
        // what the module shows when no RID palette is found.
        for (int i = 0; i < 256; ++i) {
            picture.palette[3 * i] = picture.palette[3 * i + 1] = picture.palette[3 * i + 2] =
                uint8_t(i);
        }
        picture.paletteCount = 256;
        picture.depth = 8;
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        channels = colourType == PNG_COLOR_TYPE_GRAY ? 1 : 2;
        break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        picture.depth = 24;
        png_set_bgr(png);
        channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        break;
    default:
        Refuse(png, state, "this PNG has a colour type that is not read");
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * channels) {
        Refuse(png, state, "this PNG's rows have an unexpected layout");
    }

    size_t outChannels = picture.depth / 8;
    picture.pixels.resize(size_t(width) * height * outChannels);
    bool alpha = channels != int(outChannels);
    uint8_t* base = picture.pixels.data();
    if (alpha) {
        state->scratch.resize(size_t(width) * height * channels);
        base = state->scratch.data();
    }
    // PNG rows run top first; picture rows bottom first.
    state->rows.resize(height);
    size_t rowBytes = size_t(width) * channels;
    for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = base + (height - 1 - y) * rowBytes;
    if (height > 0) png_read_image(png, state->rows.data());
    png_read_end(png, nullptr);

    if (alpha) {
        size_t count = size_t(width) * height;
        const uint8_t* src = state->scratch.data();
        uint8_t* dst = picture.pixels.data();
        for (size_t i = 0; i < count; ++i) {
            if (src[channels - 1] != 255) {
                Refuse(png, state,
                       "the PNG has transparent pixels; AIG pictures have no transparency");
            }
            std::memcpy(dst, src, outChannels);
            src += channels;
            dst += outChannels;
        }
    }
    return true;
}

bool ReadPng(const uint8_t* data, size_t size, Picture* out, std::string* error) {
    PngRead state;
    state.source = PngSource{data, size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    if (!png) {
        *error = "out of memory reading the PNG";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    bool ok = info && ReadPngInto(png, info, &state);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) {
        *error = state.message.empty() ? "the PNG file cannot be read" : state.message;
        return false;
    }
    *out = std::move(state.picture);
    return true;
}

struct PngWrite {
    std::vector<uint8_t>* out;
    std::vector<png_bytep> rows;
    std::vector<uint8_t> rgb;
    std::string message;
};

void PngWriteError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngWrite*>(png_get_error_ptr(png));
    state->message = text;
    png_longjmp(png, 1);
}

void PngWriteBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* state = static_cast<PngWrite*>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), data, data + count);
}

void PngFlush(png_structp) {}

bool WritePngFrom(png_structp png, png_infop info, const Picture& picture, PngWrite* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, state, PngWriteBytes, PngFlush);
    bool paletted = picture.depth == 8;
    png_set_IHDR(png, info, picture.width, picture.height, 8,
                 paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (paletted) {
        png_color colours[256];
        for (int i = 0; i < 256; ++i) {
            colours[i].red = picture.palette[3 * i];
            colours[i].green = picture.palette[3 * i + 1];
            colours[i].blue = picture.palette[3 * i + 2];
        }
        png_set_PLTE(png, info, colours, 256);
    }
    png_write_info(png, info);
    if (!paletted) png_set_bgr(png);
    size_t rowBytes = size_t(picture.width) * (picture.depth / 8);
    state->rows.resize(picture.height);
    for (uint32_t y = 0; y < picture.height; ++y) {
        state->rows[y] = const_cast<png_bytep>(picture.pixels.data()) +
                         size_t(picture.height - 1 - y) * rowBytes;
    }
    if (picture.height > 0) png_write_image(png, state->rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool ReadPicture(const uint8_t* data, size_t size, Picture* out, std::string* error) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return ReadPng(data, size, out, error);
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ReadBmpPicture(data, size, out, error);
    *error = "not a BMP or PNG picture";
    return false;
}

bool ReadPictureFile(const std::string& path, Picture* out, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot open: " + std::string(std::strerror(errno));
        return false;
    }
    // One read of the whole file in the usual case; a file that grows or
    // shrinks meanwhile is read as far as it goes.
    // The spare byte lets the read that finds the end land without growing.
    struct stat st;
    size_t expected = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 65535;
    std::vector<uint8_t> bytes(expected + 1);
    size_t used = 0;
    for (;;) {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = "cannot read: " + std::string(std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (got == 0) break;
        used += size_t(got);
    }
    ::close(fd);
    bytes.resize(used);
    return ReadPicture(bytes.data(), bytes.size(), out, error);
}

bool EncodePng(const Picture& picture, std::vector<uint8_t>* out, std::string* error) {
    if (picture.depth != 8 && picture.depth != 24) {
        *error = "only 8-bit and 24-bit pictures become PNG files here";
        return false;
    }
    PngWrite state;
    state.out = out;
    out->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngWriteError, PngWarning);
    if (!png) {
        *error = "out of memory writing the PNG";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    bool ok = info && WritePngFrom(png, info, picture, &state);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) *error = "cannot write the PNG: " + state.message;
    return ok;
}
