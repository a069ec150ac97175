// Palette files for picture editors, both ways. Layouts:
//
// .gpl (GIMP): text lines; "GIMP Palette" first, then optional "Name: ..."
//   and "Columns: N" lines and "#" comments, then one colour a line: red,
//   green and blue as decimal numbers 0..255, then optionally its name.
// .act (Photoshop): 256 x 3 bytes red, green, blue; optionally 4 more, a
//   big-endian count of the colours used and the transparent index (0xFFFF
//   for none). Written as 772 bytes, count 256, no transparent colour.
// .png swatch: 256 x 256 pixels, 16 x 16 cells of 16 pixels, cell k (row
//   by row from the top) of colour k; paletted with the 256 colours in order,
//   so the palette itself is read back. A picture an editor saved as RGB at
//   16 x 16 cells is read from the cells' centres; any other picture gives
//   its distinct colours in reading order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "writer/writer.h"

namespace {

constexpr uint32_t kSwatchCells = 16;
constexpr uint32_t kSwatchCellPixels = 16;

bool EndsWithIgnoringCase(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[s.size() - n + i];
        if ((a >= 'A' && a <= 'Z' ? char(a + 32) : a) != tail[i]) return false;
    }
    return true;
}

std::string TooMany(size_t count) {
    return std::to_string(count) + " colours, more than the 256 of a RID palette";
}

bool ReadGpl(const uint8_t* data, size_t size, std::array<uint8_t, 768>* rgb, size_t* count, std::string* error) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0, line = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        at = end + 1;
        ++line;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (first) {
            if (l != "GIMP Palette") {
                *error = "not a GIMP palette: its first line is not \"GIMP Palette\"";
                return false;
            }
            first = false;
            continue;
        }
        size_t lead = l.find_first_not_of(" \t");
        if (lead == std::string::npos || l[lead] == '#' || l.compare(0, 5, "Name:") == 0 ||
            l.compare(0, 8, "Columns:") == 0)
            continue;
        int values[3];
        const char* p = l.c_str() + lead;
        for (int k = 0; k < 3; ++k) {
            char* next = nullptr;
            long v = std::strtol(p, &next, 10);
            if (next == p || v < 0 || v > 255) {
                *error = "line " + std::to_string(line) + " is no colour of three numbers from 0 to 255";
                return false;
            }
            values[k] = int(v);
            p = next;
        }
        if (*count == 256) {
            size_t total = 257;
            // Count the rest for the message.
            for (size_t rest = at; rest < text.size();) {
                size_t e = text.find('\n', rest);
                if (e == std::string::npos) e = text.size();
                size_t f = text.find_first_not_of(" \t\r", rest);
                if (f < e && text[f] != '#') ++total;
                rest = e + 1;
            }
            *error = TooMany(total);
            return false;
        }
        for (int k = 0; k < 3; ++k) (*rgb)[3 * *count + k] = uint8_t(values[k]);
        ++*count;
    }
    if (first) {
        *error = "not a GIMP palette: the file is empty";
        return false;
    }
    return true;
}

bool ReadAct(const uint8_t* data, size_t size, std::array<uint8_t, 768>* rgb, size_t* count, std::string* error) {
    if (size == 768 || size == 772) {
        std::memcpy(rgb->data(), data, 768);
        *count = 256;
        if (size == 772) {
            uint32_t used = uint32_t(data[768]) << 8 | data[769];
            if (used > 256) {
                *error = TooMany(used);
                return false;
            }
            // The count says how many are used; all 256 are kept, so that
            // the file's bytes come back as they were.
        }
        return true;
    }
    *error = size > 772 ? "a palette of " + std::to_string(size) + " bytes: an .act file holds at most 256 colours "
                                                                    "(768 bytes, or 772 with a count)"
                        : "not an .act palette: " + std::to_string(size) + " bytes, where one holds 768 or 772";
    return false;
}

uint32_t ColourAt(const Picture& p, uint32_t x, uint32_t visualRow) {
    size_t i = size_t(p.height - 1 - visualRow) * p.width + x;
    if (p.depth == 8) {
        const uint8_t* c = &p.palette[3 * p.pixels[i]];
        return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    }
    const uint8_t* c = &p.pixels[3 * i];
    return uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | c[0];
}

bool ReadPngSwatch(const uint8_t* data, size_t size, std::array<uint8_t, 768>* rgb, size_t* count,
                   std::string* error) {
    Picture p;
    if (!ReadPngPicture(data, size, &p, error, uint64_t(4096) * 4096)) return false;
    auto put = [&](uint32_t c) {
        (*rgb)[3 * *count] = uint8_t(c >> 16), (*rgb)[3 * *count + 1] = uint8_t(c >> 8), (*rgb)[3 * *count + 2] = uint8_t(c);
        ++*count;
    };
    bool grey = p.depth == 8 && p.paletteCount == 256 && [&p] {
        for (int i = 0; i < 256; ++i)
            if (p.palette[3 * i] != i || p.palette[3 * i + 1] != i || p.palette[3 * i + 2] != i) return false;
        return true;
    }();
    // A paletted PNG is its palette, in order (a grey one has none of its own).
    if (p.depth == 8 && !grey) {
        if (p.paletteCount > 256) {
            *error = TooMany(p.paletteCount);
            return false;
        }
        for (uint32_t i = 0; i < p.paletteCount; ++i) put(uint32_t(p.palette[3 * i]) << 16 | uint32_t(p.palette[3 * i + 1]) << 8 | p.palette[3 * i + 2]);
        return true;
    }
    if (p.width == p.height && p.width >= kSwatchCells && p.width % kSwatchCells == 0) {
        uint32_t cell = p.width / kSwatchCells;
        for (uint32_t row = 0; row < kSwatchCells; ++row)
            for (uint32_t col = 0; col < kSwatchCells; ++col) put(ColourAt(p, col * cell + cell / 2, row * cell + cell / 2));
        return true;
    }
    std::unordered_map<uint32_t, bool> seen;
    size_t distinct = 0;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            uint32_t c = ColourAt(p, x, y);
            if (!seen.emplace(c, true).second) continue;
            if (++distinct <= 256) put(c);
        }
    if (distinct > 256) {
        *error = TooMany(distinct) + " (a swatch of 16 x 16 equal cells is read by its cells)";
        return false;
    }
    return true;
}

}  // namespace

PaletteFileKind PaletteKindOf(const std::string& path) {
    if (EndsWithIgnoringCase(path, ".rid")) return PaletteFileKind::Rid;
    if (EndsWithIgnoringCase(path, ".gpl")) return PaletteFileKind::Gpl;
    if (EndsWithIgnoringCase(path, ".act")) return PaletteFileKind::Act;
    if (EndsWithIgnoringCase(path, ".png")) return PaletteFileKind::Png;
    return PaletteFileKind::Unknown;
}

bool PaletteFileBytes(PaletteFileKind kind, const std::array<uint8_t, 768>& rgb, const std::string& name,
                      std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    switch (kind) {
    case PaletteFileKind::Rid: out->assign(rgb.begin(), rgb.end()); return true;
    case PaletteFileKind::Act:
        out->assign(rgb.begin(), rgb.end());
        out->insert(out->end(), {0x01, 0x00, 0xFF, 0xFF});
        return true;
    case PaletteFileKind::Gpl: {
        std::string text = "GIMP Palette\nName: ";
        for (char c : name) text += c == '\n' || c == '\r' ? ' ' : c;
        text += "\nColumns: 16\n#\n";
        for (int i = 0; i < 256; ++i) {
            char line[48];
            std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %d\n", rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], i);
            text += line;
        }
        out->assign(text.begin(), text.end());
        return true;
    }
    case PaletteFileKind::Png: {
        Picture p;
        p.width = p.height = kSwatchCells * kSwatchCellPixels;
        p.depth = 8;
        p.paletteCount = 256;
        p.palette = rgb;
        p.pixels.resize(size_t(p.width) * p.height);
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                uint32_t visual = p.height - 1 - y;   // rows are kept bottom first
                p.pixels[size_t(y) * p.width + x] =
                    uint8_t(visual / kSwatchCellPixels * kSwatchCells + x / kSwatchCellPixels);
            }
        return EncodePng(p, out, error);
    }
    case PaletteFileKind::Unknown: break;
    }
    *error = "a palette file is named .rid, .gpl, .act or .png";
    return false;
}

bool ReadPaletteBytes(PaletteFileKind kind, const uint8_t* data, size_t size, std::array<uint8_t, 768>* rgb,
                      size_t* colourCount, std::string* error) {
    rgb->fill(0);
    *colourCount = 0;
    switch (kind) {
    case PaletteFileKind::Rid:
        if (size < 768) {
            *error = "not a RID palette: " + std::to_string(size) + " bytes, where one holds 768";
            return false;
        }
        std::memcpy(rgb->data(), data, 768);
        *colourCount = 256;
        return true;
    case PaletteFileKind::Gpl: return ReadGpl(data, size, rgb, colourCount, error);
    case PaletteFileKind::Act: return ReadAct(data, size, rgb, colourCount, error);
    case PaletteFileKind::Png: return ReadPngSwatch(data, size, rgb, colourCount, error);
    case PaletteFileKind::Unknown: break;
    }
    *error = "a palette file is named .rid, .gpl, .act or .png";
    return false;
}
