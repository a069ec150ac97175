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
#include "picture/picture.h"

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
