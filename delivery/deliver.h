// A member made ready to hand out, in one of the modes the front ends offer:
// fetched, an AIG picture an FGF archive stores converted, coloured and made
// a PNG, and named for it. Each step is its own call, so that a front end
// can hold its locks around only the steps that read the archive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "convert/convert.h"
#include "writer/writer.h"

enum class DeliveryMode {
    AsModule,    // as GetFile delivers it: NSC pictures as BMP, the rest as stored
    Converted,   // and AIG pictures an FGF archive stores as BMP too
    Png,         // every picture, those an FGF archive stores included, as PNG
    Raw,         // exactly as stored: pictures stay AIG data
};

struct DeliveryOptions {
    DeliveryMode mode = DeliveryMode::AsModule;
    bool havePalette = false;   // palette's colours replace the module's in 8-bit pictures
    std::array<uint8_t, 768> palette{};   // a RID file's colours (RidColours)
    uint64_t maxPixels = kDefaultMaxPixels;
};

// What a member was made into. The bytes are the fetched block or a buffer
// made from them; the block is left as the allocator gives it, as GetFile's
// is, so a record that claims gigabytes fails its fetch without every page
// being touched.
struct Delivered {
    std::string name;            // the name it goes out under
    bool picture = false;        // a BMP (or PNG) picture, not stored data
    bool moduleColours = false;  // an 8-bit picture in the colours the module found
    bool pngFailed = false;      // the reason is why it could not be a PNG
    std::unique_ptr<uint8_t[]> fetched;
    std::vector<uint8_t> owned;
    uint8_t* data = nullptr;
    size_t bytes = 0;

    void Own(std::vector<uint8_t>* from);
    void Clear();
    // The bytes into to: moved when they are a buffer of ours, else copied.
    void MoveInto(std::vector<uint8_t>* to);
};

// The name a member goes out under in a mode, told from its first bytes
// (head, at least its AIG header's 13 bytes where it has them): the module's
// name, ".AIG" or ".PNG" in place of ".BMP" for its pictures, and for a
// member named without an extension the one its content gives (".BMP" or
// ".PNG" for a stored AIG picture the mode converts).
std::string DeliveredName(const ListedMember& record, const uint8_t* head, size_t headBytes, DeliveryMode mode);
// Whether a member's first bytes are an AIG picture the module converts:
// what Converted and Png make a BMP of when an FGF archive stores one.
bool StoredAigConverts(const uint8_t* head, size_t headBytes);
// The same where it can be told without the member's bytes: everything but
// the extension of a member named without one.
std::string NameBeforeFetch(const ListedMember& record, DeliveryMode mode);

// Pictures that would be decoded into more pixels than the limit are refused
// from their header, before gigabytes are made of them. Empty when the
// header is within the limit or is no AIG header (the decoder answers then).
std::string PictureOverLimit(const uint8_t* head, size_t bytes, uint64_t maxPixels);
// The same for the picture that starts at position in the archive.
std::string MemberOverLimit(Archive& archive, uint32_t position, uint64_t maxPixels);

// Which member GetFile delivers for position (the first in table order that
// starts there) and its delivered size, with GetFile's result for one that
// cannot be: a member past the end of the file, or of zero bytes, fails
// before anything is allocated for it.
Result FindDelivered(Archive& archive, uint32_t position, uint32_t* index, uint32_t* bytes);
// The first member at position as GetFile delivers it, with GetFile's
// result: a member past the end of the file, or of zero bytes, fails before
// anything is allocated for it. A null scratch: the archive's own (one
// thread at a time).
Result FetchAsModule(Archive& archive, uint32_t position, FetchScratch* scratch, Delivered* out);

// Fetches the member in the mode (its stored bytes for Raw), a picture over
// the limit refused first, and names it as far as the name is known before
// conversion. Empty on success, else the words for the failure.
std::string FetchMember(Archive& archive, const ListedMember& record, const DeliveryOptions& options,
                        FetchScratch& scratch, Delivered* out);
// For Converted and Png: a fetched member named without an extension whose
// bytes are an AIG picture the module converts becomes the BMP the module
// builds for one in an NSC archive (the archive's palette search included).
// Names the member from its content either way. Empty, or why it failed.
// name: the member's, as the module lists it.
std::string ConvertStoredMember(Archive& archive, const std::string& name, const DeliveryOptions& options,
                                Delivered* out);
// A picture takes --palette's colours (or is marked as in the module's), and
// becomes a PNG in that mode. Reads nothing from the archive. Empty, or why
// it failed (pngFailed set when making the PNG did).
std::string FinishPicture(const DeliveryOptions& options, Delivered* out);

// The three steps in order, for a front end that needs no locks between them.
std::string DeliverInMode(Archive& archive, const ListedMember& record, const DeliveryOptions& options,
                          FetchScratch& scratch, Delivered* out);
