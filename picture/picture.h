// Pictures: the one picture type, and every way into and out of it. AIG
// bytes are decoded through the module's own decoders; BMP and PNG files are
// read; pictures become PNG bytes, top-down RGB rows for GdkPixbuf and Qt,
// and thumbnails; colours are mapped onto palettes. Native programs only:
// the plug-in makes its BMP files in convert/ and never links this (libpng).
// The desktop loaders compile the pixel parts alone (limits.cpp, aig.cpp,
// rgb.cpp), which need neither libpng nor input/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"

// The one picture type, and the order of its bytes, stated here once:
//   rows    the bottom row first (the order of an AIG file and of a
//           bottom-up BMP), width x depth / 8 bytes each, without padding;
//   depth 8 one colour index per pixel into palette;
//   depth 24 three bytes per pixel in the order blue, green, red;
//   palette red, green, blue per colour, as a RID file holds them.
// Every conversion below turns rows and channels from or into this order in
// one step: PNG and RGB rows run top first in red, green, blue; BMP rows and
// the AIG decoders' areas keep this order with padded rows.
struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    std::vector<uint8_t> pixels;
    // Depth 8: the colours the source defined, red, green, blue as a RID file
    // holds them; entries from paletteCount on are zero.
    uint32_t paletteCount = 0;
    std::array<uint8_t, 768> palette{};
};

// The AIG header keeps width and height in 16 bits.
constexpr uint32_t kMaxPictureSide = 65535;

// Pictures of more pixels than a limit are refused before their pixels are
// made, as image libraries guard against decompression bombs: a 22-byte AIG
// or a 78-byte PNG may claim 65535 x 65535 pixels, 4 to 13 GB once decoded.
// The tools refuse more than kDefaultMaxPixels (2^28, 16384 x 16384) unless
// told otherwise (morvu's --max-pixels); the module itself has no limit.
constexpr uint64_t kDefaultMaxPixels = uint64_t(1) << 28;
constexpr uint64_t kNoPixelLimit = UINT64_MAX;
// Empty when width x height is within maxPixels, else the words for it.
std::string PixelLimitRefusal(uint64_t width, uint64_t height, uint64_t maxPixels);
// The words for a picture with a width or height of 0, which has no form a
// viewer can show (a PNG may not have a side of 0): the same from every
// program that refuses one.
extern const char kNoPixelsRefusal[];

// Reads a BMP (8-bit paletted, 24-bit or 32-bit BI_RGB; top-down or bottom-up)
// or a PNG (paletted, grey, RGB, or with an alpha channel that is fully
// opaque), told apart by their signatures. Paletted sources keep their colour
// indices; grey sources become depth 8 with a grey palette.
// On failure *out is left empty.
// Pictures of more than maxPixels are refused, a PNG before its rows are
// read; so is a PNG claiming more pixels than its compressed data can hold.
bool ReadPicture(const uint8_t* data, size_t size, Picture* out, std::string* error,
                 uint64_t maxPixels = kNoPixelLimit);
bool ReadPictureFile(const std::string& path, Picture* out, std::string* error,
                     uint64_t maxPixels = kNoPixelLimit);
// A whole regular file's bytes (refusing a FIFO or a folder, as every input).
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out, std::string* error);

// An uncompressed BMP as it lies in memory; nothing is copied. Rows are
// stride bytes apart from rows on, in file order (the bottom row first unless
// topDown); the last one may lack its padding.
struct BmpView {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;                 // 8, 24 or 32
    bool topDown = false;
    const uint8_t* rows = nullptr;
    size_t stride = 0;
    size_t rowAreaBytes = 0;           // bytes of the file from rows on
    const uint8_t* colours = nullptr;  // 8-bit: blue, green, red, 0 per colour
    uint32_t colourCount = 0;
};

// The one BMP reader: checks every field against the bytes there are (8-bit
// paletted, 24-bit or 32-bit BI_RGB, at most 65535 pixels a side).
bool ParseBmp(const uint8_t* data, size_t size, BmpView* out, std::string* error);
// The picture a BMP holds, and the one held by a PNG (paletted, grey, RGB, or
// with an alpha channel that is fully opaque; *out's pixel buffer is reused).
bool ReadBmpPicture(const uint8_t* data, size_t size, Picture* out, std::string* error);
bool ReadPngPicture(const uint8_t* data, size_t size, Picture* out, std::string* error,
                    uint64_t maxPixels = kNoPixelLimit);

// The words for a picture too large for the AIG header.
std::string PictureSizeRefusal(uint64_t width, uint64_t height);

// Depth 24 from depth 8 through the palette (every index used must have a
// colour), or depth 8 from depth 24 with an exact palette (refused above 256
// distinct colours). Converting to the depth a picture has does nothing.
bool ConvertDepth(Picture* picture, uint32_t depth, std::string* error);

// Depth 8 with indices into a RID palette (red, green, blue per entry): every
// colour of the picture must be in it exactly, else nothing changes and error
// says how many colours are missing and the first few as #RRGGBB.
bool MapToPalette(Picture* picture, const std::array<uint8_t, 768>& rid, std::string* error);

// What MapToPaletteNearest did: the distinct colours that were not in the
// palette, the pixels they covered, and the largest error (the weighted
// distance below, scaled to read as an RGB distance, 0 to about 442) with
// its colour.
struct NearestReport {
    size_t mappedColours = 0;
    size_t mappedPixels = 0;
    double largestError = 0;
    uint32_t worstColour = 0;   // 0xRRGGBB
    uint8_t worstIndex = 0;
};
// Depth 8 with indices into a RID palette, each colour not in it mapped to
// the nearest entry by the redmean-weighted RGB distance (integers: the same
// entry on every machine; ties to the lowest index), or with dither spread
// by Floyd-Steinberg in integers. Colours the palette holds are mapped as
// MapToPalette maps them.
bool MapToPaletteNearest(Picture* picture, const std::array<uint8_t, 768>& rid, bool dither,
                         NearestReport* report, std::string* error);
// The report in words ("" when every colour was in the palette).
std::string NearestReportText(const NearestReport& report, bool dither);
// The weighted distance between two 0xRRGGBB colours, as the report gives it.
double NearestColourError(uint32_t a, uint32_t b);

// Rows for the one PNG encoder, top row first, width x depth / 8 bytes each:
// one colour index per pixel for depth 8, blue, green, red for depth 24.
struct PngImage {
    uint32_t width;
    uint32_t height;
    uint32_t depth;                  // 8: paletted, 24: RGB
    const uint8_t* const* rows;
    const uint8_t* paletteRgb;       // depth 8: red, green, blue per colour
    uint32_t paletteCount;           // depth 8: colours in the PNG's palette (at most 256)
};

enum class PngEffort {
    Default,   // libpng's default compression and filters
    Fast,      // level 1 and one fixed filter, for extracting thousands of pictures
};

// On failure out is empty and error says why in libpng's words.
bool EncodePngRows(const PngImage& image, PngEffort effort, std::vector<uint8_t>* out,
                   std::string* error);

// A picture at libpng's default compression: paletted (all 256 colours) for
// depth 8, RGB for 24.
bool EncodePng(const Picture& picture, std::vector<uint8_t>* out, std::string* error);

// The palette (red, green, blue) of count colours of a BMP colour table
// (blue, green, red, 0 each): the inverse of RidColoursToTable.
void BmpTableToRgb(const uint8_t* table, uint32_t count, uint8_t* rgb);

// The colour of pixel i of a depth-24 picture as 0xRRGGBB.
inline uint32_t PictureColourAt(const uint8_t* pixels, size_t i) {
    const uint8_t* p = pixels + 3 * i;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

// ---- AIG bytes to pictures (aig.cpp) ----------------------------------------

// Why a picture with this header is not decoded here: no pixels, or more
// than maxPixels (code run unattended keeps the tool's limit, as a 22-byte
// file may claim 65535 x 65535). Empty when it may be decoded. Told from the
// header alone, before anything is allocated for it.
std::string AigHeaderRefusal(const AigHeader& header, uint64_t maxPixels);

// An AIG file's bytes (header and pixel data) as a Picture. 8-bit pictures
// get the module's grey ramp (palette entry i is i, i, i); callers that know
// the file's path put its RID colours in (ColourFromFile). False, with the
// reason, for anything that is not a whole 8- or 24-bit AIG picture of at
// most maxPixels, or when memory runs out.
bool DecodeAigPicture(const uint8_t* bytes, size_t size, Picture* out, std::string* error, uint64_t maxPixels);

// The colours LoadRidPalette finds for a file at path, as Picture keeps
// them (red, green, blue).
void FindRidColours(const std::string& path, std::array<uint8_t, 768>* rgb);

// The colours an 8-bit picture of the file at path gets: chosen's when
// given, else those the module finds beside path, else (path empty, bytes
// from a pipe) the grey ramp it came with. Depth 24 is left alone.
void ColourFromFile(Picture* picture, const std::string& path, const std::array<uint8_t, 768>* chosen);

// A refusal without the tool's option hint, for programs that have no such
// option (a viewer showing the reason).
std::string WithoutOptionHint(const std::string& refusal);

// ---- Pictures to RGB rows and thumbnails (rgb.cpp) --------------------------

// The picture's rows top row first, three bytes per pixel (red, green, blue),
// each row starting rowStride bytes after the one above. out must hold
// (height - 1) x rowStride + 3 x width bytes.
void PictureToRgb(const Picture& picture, uint8_t* out, size_t rowStride);

// A depth-24 picture no larger than side x side, the shape kept and nothing
// enlarged. Each pixel is the mean of the source pixels under it (boxes
// counted from the top row, as the picture is seen), so fine detail turns
// into its mean colour instead of a scatter of picked pixels.
Picture ScaleToFit(const Picture& picture, uint32_t side);

// ---- BMP files as the module delivers them to PNG (bmp_to_png.cpp) -----------

// Turns an 8-bit or 24-bit uncompressed BMP into a PNG: 8-bit pictures become
// paletted PNGs with the BMP's colours and indices, 24-bit ones RGB. Empty on
// success, else why the BMP cannot be converted.
std::string BmpToPng(const uint8_t* bmp, size_t bmpBytes, std::vector<uint8_t>* png);
