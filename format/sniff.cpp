// The one reading of the signatures at the start of a file or a member.
#include <cstring>

#include "format/format.h"

namespace {

// Tells a content kind from leading bytes: SniffContent wants a whole signature, while
// SignatureStart also takes a cut-short one but knows only the kinds in kArchiveKinds.
constexpr uint8_t kWaveRiff[4] = {'R', 'I', 'F', 'F'};
constexpr uint8_t kWaveForm[4] = {'W', 'A', 'V', 'E'};
constexpr uint8_t kOggSignature[4] = {'O', 'g', 'g', 'S'};
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kBmpSignature[2] = {'B', 'M'};

struct Signature {
    const uint8_t* bytes;
    size_t size;
    Content content;
};

// Order matters to SignatureStart: when a short input begins several of these signatures, the
// first entry wins.
const Signature kArchiveKinds[] = {
    {kFgfSignature, sizeof kFgfSignature, Content::Fgf},
    {kNscSignature, sizeof kNscSignature, Content::Nsc},
    {kAigSignature, sizeof kAigSignature, Content::Aig},
};

const Signature kOthers[] = {
    {kOggSignature, sizeof kOggSignature, Content::Ogg},
    {kPngSignature, sizeof kPngSignature, Content::Png},
    {kBmpSignature, sizeof kBmpSignature, Content::Bmp},
};

}  // namespace

Content SniffContent(const uint8_t* bytes, size_t size) {
    // Bytes 4 to 7 hold the RIFF chunk size, which varies by file, so they are skipped; the size
    // test must come first to keep both reads in bounds.
    if (size >= 12 && std::memcmp(bytes, kWaveRiff, 4) == 0 && std::memcmp(bytes + 8, kWaveForm, 4) == 0)
        return Content::Wave;
    for (const Signature& s : kArchiveKinds)
        if (size >= s.size && std::memcmp(bytes, s.bytes, s.size) == 0) return s.content;
    for (const Signature& s : kOthers)
        if (size >= s.size && std::memcmp(bytes, s.bytes, s.size) == 0) return s.content;
    return Content::Unknown;
}

Content SignatureStart(const uint8_t* bytes, size_t size) {
    for (const Signature& s : kArchiveKinds) {
        // With a 4-byte signature, 3 input bytes compare 3 and 100 compare 4; empty input gives 0
        // and ends as Unknown.
        size_t n = size < s.size ? size : s.size;
        // A file no longer than part of a signature is taken for one cut short.
        if (n > 0 && std::memcmp(bytes, s.bytes, n) == 0 && (n == s.size || size == n)) return s.content;
    }
    return Content::Unknown;
}
