// A GdkPixbuf loader module for AIG pictures, so that GTK viewers open .aig
// files themselves. GdkPixbuf chooses it by MIME type (image/x-aig, from
// the shared-mime-info file beside it) and by the signature below.
//
// The loader is handed bytes (a FILE* or increments), never the file's name.
// 8-bit pictures need the RID palette beside the file, so the path is
// recovered where it can be: from the FILE*'s descriptor, or from a file the
// program holds open whose content is the bytes handed over (file managers
// and viewers read the file through a stream of their own). Where no path
// can be found (bytes from the network, a pipe, memory), the module's grey
// ramp.
#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf-io.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "desktop/picture/open_file.h"
#include "desktop/pixbuf/aig_pixbuf.h"
#include "format/format.h"

namespace {

void SetError(GError** error, GdkPixbufError code, const char* message) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message);
}

// A stream that never ends must not fill memory: the module reads no file of
// 4 GiB or more (its positions are 32-bit), and neither does the loader.
constexpr size_t kMaxFileBytes = 0xFFFFFFFFu;

struct Increments {
    GdkPixbufModuleSizeFunc size;
    GdkPixbufModulePreparedFunc prepared;
    GdkPixbufModuleUpdatedFunc updated;
    gpointer user;
    std::vector<uint8_t> bytes;
};

// The whole picture is needed before its first row (AIG rows run from the
// bottom up), so increments are collected and decoded at the end.
gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer user, GError** error) {
    Increments* c = new (std::nothrow) Increments{size, prepared, updated, user, {}};
    if (!c) SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory");
    return c;
}

gboolean LoadIncrement(gpointer context, const guchar* buf, guint size, GError** error) {
    Increments* c = static_cast<Increments*>(context);
    if (size > kMaxFileBytes - c->bytes.size()) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "longer than any AIG picture");
        return FALSE;
    }
    try {
        c->bytes.insert(c->bytes.end(), buf, buf + size);
    } catch (const std::bad_alloc&) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory");
        return FALSE;
    }
    return TRUE;
}

gboolean StopLoad(gpointer context, GError** error) {
    Increments* c = static_cast<Increments*>(context);
    // Only 8-bit pictures need the path, and the search reads files.
    std::string path;
    AigHeader header;
    if (ReadAigHeader(c->bytes.data(), c->bytes.size(), &header) && header.hasSignature && header.depth == 8)
        path = PathHoldingBytes(c->bytes.data(), c->bytes.size());
    GdkPixbuf* pixbuf = AigPixbufFromBytes(c->bytes.data(), c->bytes.size(), path, error);
    gboolean ok = pixbuf != nullptr;
    if (pixbuf) {
        int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
        // The caller may ask for another size; GdkPixbufLoader scales what it
        // is given, so the size asked for is only read here. A size of 0
        // means the caller wants no picture at all.
        int askedWidth = width, askedHeight = height;
        if (c->size) c->size(&askedWidth, &askedHeight, c->user);
        if (askedWidth != 0 && askedHeight != 0) {
            if (c->prepared) c->prepared(pixbuf, nullptr, c->user);
            if (c->updated) c->updated(pixbuf, 0, 0, width, height, c->user);
        }
        g_object_unref(pixbuf);
    }
    delete c;
    return ok;
}

GdkPixbuf* LoadFile(FILE* f, GError** error) {
    try {
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (n > kMaxFileBytes - bytes.size()) {
                SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "longer than any AIG picture");
                return nullptr;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        if (std::ferror(f)) {
            SetError(error, GDK_PIXBUF_ERROR_FAILED, "cannot read the file");
            return nullptr;
        }
        return AigPixbufFromBytes(bytes.data(), bytes.size(), PathOfDescriptor(fileno(f)), error);
    } catch (const std::bad_alloc&) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory");
        return nullptr;
    }
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
    module->load = LoadFile;
    module->begin_load = BeginLoad;
    module->stop_load = StopLoad;
    module->load_increment = LoadIncrement;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
    // The eight signature bytes "GCmpSH0" and a zero byte: 'z' in the mask
    // asks for a zero where the prefix cannot hold one.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<char*>("GCmpSH0 "), const_cast<char*>("       z"), 100},
        {nullptr, nullptr, 0},
    };
    static const gchar* mimeTypes[] = {"image/x-aig", nullptr};
    static const gchar* extensions[] = {"aig", nullptr};
    info->name = const_cast<gchar*>("aig");
    info->signature = signature;
    info->description = const_cast<gchar*>("PIL/JAM AIG picture");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
