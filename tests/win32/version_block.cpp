// Each node of the block: wLength (whole node), wValueLength, wType, a
// UTF-16 key with its terminator, padding to 4 bytes, the value, padding to 4
// bytes, then the child nodes up to wLength. Padding counts from the start of
// the block, which the loader places on a 4-byte boundary.
#include "tests/win32/version_block.h"

namespace {

struct Node {
    std::string key;
    size_t childrenAt;   // offsets from the start of the block
    size_t endAt;
};

size_t Align4(size_t at) { return (at + 3) & ~size_t(3); }

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads the node at `at`, which must end by `limit`.
bool ReadNode(const uint8_t* data, size_t at, size_t limit, Node* out) {
    if (at > limit || limit - at < 6) return false;
    size_t length = U16(data + at);
    size_t valueLength = U16(data + at + 2);
    uint16_t type = U16(data + at + 4);
    if (length < 6 || length > limit - at) return false;
    size_t end = at + length;
    size_t p = at + 6;
    out->key.clear();
    for (;;) {
        if (end - p < 2) return false;
        uint16_t c = U16(data + p);
        p += 2;
        if (c == 0) break;
        out->key.push_back(c < 0x80 ? char(c) : '?');
    }
    p = Align4(p);
    if (p > end) p = end;   // an empty value may end the node before the padding
    size_t valueBytes = type == 1 ? 2 * valueLength : valueLength;   // text counts WCHARs
    if (valueBytes > end - p) return false;
    out->childrenAt = Align4(p + valueBytes);
    out->endAt = end;
    return true;
}

// Calls visit for each child node of parent; false when one is malformed.
template <typename Visit>
bool EachChild(const uint8_t* data, const Node& parent, Visit visit) {
    size_t at = parent.childrenAt;
    while (at < parent.endAt) {
        Node child;
        if (!ReadNode(data, at, parent.endAt, &child)) return false;
        if (!visit(child)) return false;
        at = Align4(child.endAt);
    }
    return true;
}

}  // namespace

bool ParseVersionBlock(const uint8_t* data, size_t bytes, VersionSummary* out) {
    out->tables.clear();
    out->keys.clear();
    Node root;
    if (!ReadNode(data, 0, bytes, &root) || root.key != "VS_VERSION_INFO") return false;
    return EachChild(data, root, [&](const Node& section) {
        if (section.key != "StringFileInfo") return true;
        return EachChild(data, section, [&](const Node& table) {
            out->tables.push_back(table.key);
            return EachChild(data, table, [&](const Node& value) {
                out->keys.push_back(value.key);
                return true;
            });
        });
    });
}
