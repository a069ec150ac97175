// The AIG GdkPixbuf loader's path from bytes to a pixbuf, on arbitrary files:
// a pixbuf or a GError, never both and never a crash, and every pixbuf equal
// to the plain reference reading of its picture (fuzz/loader_check.h).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "desktop/pixbuf/aig_pixbuf.h"
#include "fuzz/loader_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::LoaderInput in;
    if (!fuzz::ReadLoaderInput(data, size, &in)) return 0;

    GError* error = nullptr;
    GdkPixbuf* pixbuf = AigPixbufFromBytes(data, size, std::string(), &error);
    fuzz::Require((pixbuf == nullptr) != (error == nullptr), "a pixbuf or an error");
    g_clear_error(&error);
    if (!pixbuf) return 0;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    fuzz::RequireReferencePixels(data, size, in, uint32_t(gdk_pixbuf_get_width(pixbuf)),
                                 uint32_t(gdk_pixbuf_get_height(pixbuf)), [&](uint32_t x, uint32_t y, uint8_t rgb[3]) {
                                     const guchar* got = pixels + size_t(y) * stride + 3 * x;
                                     rgb[0] = got[0], rgb[1] = got[1], rgb[2] = got[2];
                                 });
    g_object_unref(pixbuf);
    return 0;
}
