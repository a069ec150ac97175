// The tool's rules for names it writes: a member name used as a file name in
// the output folder, and the folder named after an archive when -o is not
// given. Whatever they accept is one plain component of the current folder.
#include <string>

#include "fuzz/fuzz_support.h"
#include "delivery/delivery.h"

namespace {

using fuzz::Require;

void RequirePlainComponent(const std::string& name, const char* what) {
    Require(!name.empty() && name != "." && name != "..", what);
    for (unsigned char c : name) Require(c != '/' && c != '\\' && c >= 0x20 && c != 0x7F, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));   // names reach the tool as C strings

    std::string reason = UnsafeNameReason(text);
    if (reason.empty()) RequirePlainComponent(text, "an accepted member name is a plain file name");
    for (const char* extension : {".AIG", ".PNG"}) {
        std::string renamed = ReplaceBmpExtension(text, extension);
        if (reason.empty()) {
            Require(UnsafeNameReason(renamed).empty(), "a changed extension keeps a name plain");
            RequirePlainComponent(renamed, "a renamed member is a plain file name");
        }
    }

    std::string folder;
    std::string refusal = DefaultOutputFolder(text, &folder);
    if (refusal.empty())
        RequirePlainComponent(folder, "a default folder is one plain name in the current folder");
    else
        Require(folder.empty(), "a refused default folder leaves no name");
    return 0;
}
