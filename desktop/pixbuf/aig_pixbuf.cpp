/*
 * Turns AIG bytes into a GdkPixbuf in three steps: decode into a Picture, colour it from the file
 * at path, copy its rows into a new pixbuf. Failures to decode or allocate come back as null with
 * a GError set.
 */
#include "desktop/pixbuf/aig_pixbuf.h"

#include <new>
#include <string>

#include "picture/picture.h"

namespace {

void SetError(GError** error, GdkPixbufError code, const std::string& message) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
}

GdkPixbuf* PixbufFromPicture(const Picture& p, GError** error) {
    // gdk_pixbuf_new takes signed ints, so a larger size would turn negative in the casts below.
    if (p.width > uint32_t(G_MAXINT) || p.height > uint32_t(G_MAXINT)) {
        SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, "picture too large");
        return nullptr;
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, int(p.width), int(p.height));
    if (!pixbuf) {
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the picture");
        return nullptr;
    }
    // The stride comes from the pixbuf, as its rows may be padded beyond 3 x width bytes.
    PictureToRgb(p, gdk_pixbuf_get_pixels(pixbuf), size_t(gdk_pixbuf_get_rowstride(pixbuf)));
    return pixbuf;
}

}  // namespace

GdkPixbuf* AigPixbufFromBytes(const uint8_t* bytes, size_t size, const std::string& path, GError** error) {
    try {
        Picture picture;
        std::string problem;
        if (!DecodeAigPicture(bytes, size, &picture, &problem, kDefaultMaxPixels)) {
            SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, WithoutOptionHint(problem));
            return nullptr;
        }
        ColourFromFile(&picture, path, nullptr);
        return PixbufFromPicture(picture, error);
    } catch (const std::bad_alloc&) {
        // The exception ends here as a GError, since GdkPixbuf's C code cannot handle it.
        SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the picture");
        return nullptr;
    }
}
