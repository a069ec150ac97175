// Writing the formats the module reads: AIG pictures from BMP and PNG files,
// RID palettes, and NSC and FGF archives. Native tools only; the plug-in never
// writes anything. Failures come back as false with a message for the user.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/bytes.h"

// A picture as an AIG file keeps it: the bottom row first (the order of a
// bottom-up BMP), rows without padding. Depth 8 holds one colour index per
// pixel; depth 24 three bytes per pixel in the order blue, green, red.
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

// The pixel streams of compressed AIG pictures, appended to out. count is the
// number of pixels (at most 65,535 x 65,535); pixels as in Picture.
void EncodeAig8Stream(const uint8_t* pixels, size_t count, std::vector<uint8_t>* out);
void EncodeAig24Stream(const uint8_t* pixels, size_t count, std::vector<uint8_t>* out);

// A whole AIG file: the 16-byte header and compressed or uncompressed rows.
bool EncodeAig(const Picture& picture, bool compress, std::vector<uint8_t>* out,
               std::string* error);

// The 768 bytes of a RID palette file for an 8-bit picture.
void RidBytes(const Picture& picture, std::vector<uint8_t>* out);

// Palette files for picture editors, and RID palettes from them: GIMP's .gpl
// (text), Photoshop's .act (768 bytes of red, green, blue, optionally a
// count and a transparent index), and a PNG swatch (16 x 16 cells of 16
// pixels, paletted with the 256 colours in order). Each holds a RID
// palette's 256 colours exactly, so every round trip gives the same bytes.
enum class PaletteFileKind { Rid, Gpl, Act, Png, Unknown };
// Told by the file name's extension, letter case ignored.
PaletteFileKind PaletteKindOf(const std::string& path);
// The file's bytes for the 256 colours (red, green, blue as a RID file
// holds them); name is the palette's name where the kind keeps one.
bool PaletteFileBytes(PaletteFileKind kind, const std::array<uint8_t, 768>& rgb, const std::string& name,
                      std::vector<uint8_t>* out, std::string* error);
// The colours a palette file holds. More than 256 is refused; fewer are
// taken with the rest black, and *colourCount says how many there were.
bool ReadPaletteBytes(PaletteFileKind kind, const uint8_t* data, size_t size, std::array<uint8_t, 768>* rgb,
                      size_t* colourCount, std::string* error);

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

enum class PackFormat { Nsc, Fgf };

struct PackOptions {
    bool sortByName = false;   // by file name without its folder, byte by byte
    bool encodePictures = false;   // .bmp and .png files become AIG pictures on the way in
    // With encodePictures: every picture becomes 8-bit indices into this RID
    // palette, exactly (else it is refused) or with nearest (and dither) as
    // MapToPaletteNearest maps it; notes receives a line per picture mapped.
    const std::array<uint8_t, 768>* palette = nullptr;
    bool nearest = false;
    bool dither = false;
    std::vector<std::string>* notes = nullptr;
};

// A member as written: the file it came from and the position its table
// entry holds.
struct PackedMember {
    std::string path;
    uint32_t position;
};

// Writes an archive of the files in the order given (or sorted), members one
// after another behind the table. packed, when given, receives the members in
// table order with the positions written.
bool PackFiles(PackFormat format, const std::string& outPath,
               const std::vector<std::string>& files, const PackOptions& options,
               std::string* error, std::vector<PackedMember>* packed = nullptr);

// A member from memory, which the caller keeps until PackArchive returns; the
// same bytes may stand for several members. name is only for messages.
struct PackSource {
    std::string name;
    const uint8_t* data;
    size_t bytes;
    bool encoded = false;    // an AIG picture made on the way in (see PackFiles' --encode)
    uint32_t fgfValue = 0;   // FGF: the entry's first value, which the module does not read
};

// As PackFiles, with the members' bytes in memory, stored as they are;
// positions, when given, receives each member's position as written.
bool PackArchive(PackFormat format, const std::string& outPath,
                 const std::vector<PackSource>& sources, std::string* error,
                 std::vector<uint32_t>* positions = nullptr);

// Little-endian values appended to a growing file image.
inline void AppendLe16(std::vector<uint8_t>* out, uint16_t v) {
    size_t at = out->size();
    out->resize(at + 2);
    StoreLe16(out->data() + at, v);
}
inline void AppendLe32(std::vector<uint8_t>* out, uint32_t v) {
    size_t at = out->size();
    out->resize(at + 4);
    StoreLe32(out->data() + at, v);
}
