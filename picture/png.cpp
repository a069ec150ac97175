// The one PNG reader and the one PNG encoder (both libpng), for the writers,
// the tool's --png extraction and the benchmarks.
#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "picture/picture.h"

namespace {

// ---- Reading ----------------------------------------------------------------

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
    int channels = 0;               // bytes per pixel as libpng delivers the rows
    uint64_t maxPixels = kNoPixelLimit;
    std::string message;
};

// Deflate codes at least 2 bits for a match of at most 258 bytes, so no
// stream inflates to more than 1032 times its size (plus a little for its
// first literals). Rows claimed beyond that cannot be in the file, and are
// refused before any memory is given to them.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlackBytes = 1024;

bool RowsCanFit(png_structp png, png_infop info, size_t fileBytes) {
    uint64_t rowBits = uint64_t(png_get_image_width(png, info)) * png_get_channels(png, info) *
                       png_get_bit_depth(png, info);
    uint64_t rawBytes = (rowBits + 7) / 8 * png_get_image_height(png, info);
    return rawBytes <= kMaxInflateRatio * fileBytes + kInflateSlackBytes;
}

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

// Our own refusal, with its message.
[[noreturn]] void Refuse(png_structp png, PngRead* state, const char* message) {
    state->message = message;
    png_longjmp(png, 1);
}

// The same for a message made on the way, which the caller stores in
// state->message in a statement of its own first: the jump runs no
// destructors, so a string alive across it (a parameter, a temporary) leaks.
[[noreturn]] void RefuseWithStoredMessage(png_structp png) { png_longjmp(png, 1); }

// The colours and depth of the picture from the PNG's colour type, and the
// transformations that make libpng deliver one byte per index or channel.
void ChooseLayout(png_structp png, png_infop info, PngRead* state) {
    int bitDepth = png_get_bit_depth(png, info);
    int colourType = png_get_color_type(png, info);
    Picture& picture = state->picture;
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
        state->channels = 1;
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
        state->channels = colourType == PNG_COLOR_TYPE_GRAY ? 1 : 2;
        break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        picture.depth = 24;
        png_set_bgr(png);
        state->channels = colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        break;
    default:
        Refuse(png, state, "this PNG has a colour type that is not read");
    }
}

// Reads every row, bottom row first as pictures keep them; rows with an alpha
// channel go to scratch first.
void ReadRows(png_structp png, PngRead* state) {
    Picture& picture = state->picture;
    uint32_t width = picture.width, height = picture.height;
    size_t outChannels = picture.depth / 8;
    picture.pixels.resize(size_t(width) * height * outChannels);
    uint8_t* base = picture.pixels.data();
    if (state->channels != int(outChannels)) {
        state->scratch.resize(size_t(width) * height * state->channels);
        base = state->scratch.data();
    }
    state->rows.resize(height);
    size_t rowBytes = size_t(width) * state->channels;
    for (png_uint_32 y = 0; y < height; ++y) state->rows[y] = base + (height - 1 - y) * rowBytes;
    if (height > 0) png_read_image(png, state->rows.data());
    png_read_end(png, nullptr);
}

// Keeps the colour of each pixel read with alpha; any pixel not fully opaque
// refuses the picture.
void DropOpaqueAlpha(png_structp png, PngRead* state) {
    Picture& picture = state->picture;
    size_t outChannels = picture.depth / 8;
    size_t channels = size_t(state->channels);
    size_t count = size_t(picture.width) * picture.height;
    const uint8_t* src = state->scratch.data();
    uint8_t* dst = picture.pixels.data();
    for (size_t i = 0; i < count; ++i) {
        if (src[channels - 1] != 255)
            Refuse(png, state, "the PNG has transparent pixels; AIG pictures have no transparency");
        std::memcpy(dst, src, outChannels);
        src += channels;
        dst += outChannels;
    }
}

// Everything libpng may jump out of lives in state, which the caller owns:
// nothing here needs destroying when an error unwinds by longjmp.
bool ReadPngInto(png_structp png, png_infop info, PngRead* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, state, PngReadBytes);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        state->message = PictureSizeRefusal(width, height);
        RefuseWithStoredMessage(png);
    }
    if (uint64_t(width) * height > state->maxPixels) {
        state->message = PixelLimitRefusal(width, height, state->maxPixels);
        RefuseWithStoredMessage(png);
    }
    if (!RowsCanFit(png, info, state->source.size)) {
        state->message = "the PNG claims " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels, more than its " + std::to_string(state->source.size) +
                         " bytes can hold compressed";
        RefuseWithStoredMessage(png);
    }
    if (png_get_bit_depth(png, info) == 16) {
        Refuse(png, state,
               "this PNG has 16 bits per channel; AIG pictures keep 8, and colours are not "
               "reduced");
    }
    state->picture.width = width;
    state->picture.height = height;
    ChooseLayout(png, info, state);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * state->channels)
        Refuse(png, state, "this PNG's rows have an unexpected layout");
    ReadRows(png, state);
    if (state->channels != int(state->picture.depth / 8)) DropOpaqueAlpha(png, state);
    return true;
}

// ---- Writing ----------------------------------------------------------------

struct PngWrite {
    std::vector<uint8_t>* out;
    std::string message;
};

void PngWriteError(png_structp png, png_const_charp text) {
    auto* state = static_cast<PngWrite*>(png_get_error_ptr(png));
    state->message = text ? text : "libpng failed";
    png_longjmp(png, 1);
}

void PngWriteBytes(png_structp png, png_bytep data, png_size_t count) {
    auto* state = static_cast<PngWrite*>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), data, data + count);
}

void PngFlush(png_structp) {}

// As ReadPngInto: nothing with a destructor lives across the jump back.
bool WritePngFrom(png_structp png, png_infop info, const PngImage& image, PngEffort effort,
                  const png_color* colours, PngWrite* state) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, state, PngWriteBytes, PngFlush);
    bool paletted = image.depth == 8;
    // Fast settings: extraction writes thousands of files, and a PNG that is a
    // little larger costs less than one that takes three times as long.
    if (effort == PngEffort::Fast) png_set_compression_level(png, 1);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 paletted ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (paletted) png_set_PLTE(png, info, colours, int(image.paletteCount));
    if (effort == PngEffort::Fast)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, paletted ? PNG_FILTER_NONE : PNG_FILTER_SUB);
    png_write_info(png, info);
    if (!paletted) png_set_bgr(png);
    if (image.height > 0) png_write_image(png, const_cast<png_bytepp>(image.rows));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool ReadPngPicture(const uint8_t* data, size_t size, Picture* out, std::string* error, uint64_t maxPixels) {
    PngRead state;
    state.source = PngSource{data, size, 0};
    state.maxPixels = maxPixels;
    // The caller's pixel buffer is reused: reading many pictures of one size
    // (the benchmarks) then allocates nothing.
    state.picture.pixels.swap(out->pixels);
    *out = Picture();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
    if (!png) {
        *error = "out of memory reading the PNG";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // The rows' buffers are the only large allocations; one that fails is
    // thrown from our own frames (never through libpng's) and becomes a
    // message here.
    try {
        ok = info && ReadPngInto(png, info, &state);
    } catch (const std::bad_alloc&) {
        ok = false;
        state.message = "not enough memory for a picture of " + std::to_string(state.picture.width) +
                        " x " + std::to_string(state.picture.height) + " pixels";
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (!ok) {
        *error = state.message.empty() ? "the PNG file cannot be read" : state.message;
        return false;
    }
    *out = std::move(state.picture);
    return true;
}

bool EncodePngRows(const PngImage& image, PngEffort effort, std::vector<uint8_t>* out,
                   std::string* error) {
    out->clear();
    if (image.depth != 8 && image.depth != 24) {
        *error = "only 8-bit and 24-bit pictures become PNG files here";
        return false;
    }
    png_color colours[256];
    uint32_t colourCount = image.depth == 8 ? std::min<uint32_t>(image.paletteCount, 256) : 0;
    for (uint32_t i = 0; i < colourCount; ++i) {
        colours[i].red = image.paletteRgb[3 * i];
        colours[i].green = image.paletteRgb[3 * i + 1];
        colours[i].blue = image.paletteRgb[3 * i + 2];
    }
    PngImage checked = image;
    checked.paletteCount = colourCount;
    PngWrite state;
    state.out = out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngWriteError, PngWarning);
    if (!png) {
        *error = "out of memory writing the PNG";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    bool ok = info && WritePngFrom(png, info, checked, effort, colours, &state);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) {
        out->clear();
        *error = state.message.empty() ? "out of memory writing the PNG" : state.message;
    }
    return ok;
}

bool EncodePng(const Picture& picture, std::vector<uint8_t>* out, std::string* error) {
    if (picture.depth != 8 && picture.depth != 24) {
        *error = "only 8-bit and 24-bit pictures become PNG files here";
        return false;
    }
    // PNG rows run top first; picture rows bottom first.
    size_t rowBytes = size_t(picture.width) * (picture.depth / 8);
    std::vector<const uint8_t*> rows(picture.height);
    for (uint32_t y = 0; y < picture.height; ++y)
        rows[y] = picture.pixels.data() + size_t(picture.height - 1 - y) * rowBytes;
    PngImage image{picture.width, picture.height, picture.depth, rows.data(), picture.palette.data(), 256};
    if (EncodePngRows(image, PngEffort::Default, out, error)) return true;
    *error = "cannot write the PNG: " + *error;
    return false;
}
