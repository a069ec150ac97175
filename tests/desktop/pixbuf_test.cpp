// The AIG loader as GTK programs meet it: loaded by GdkPixbuf itself from a
// loaders cache of this build (GDK_PIXBUF_MODULE_FILE) and chosen through the
// MIME types of this build (XDG_DATA_DIRS), both set before GdkPixbuf first
// looks. Pixels are compared with the BMP the module delivers.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "desktop/pixbuf/aig_pixbuf.h"
#include "format/bytes.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/desktop/aig_fixtures.h"
#include "tests/support/fixtures.h"
#include "writer/writer.h"

namespace {

// Before main, so before GdkPixbuf or GIO read them.
const bool kEnvironmentSet = [] {
    setenv("GDK_PIXBUF_MODULE_FILE", MORVU_TEST_LOADERS_CACHE, 1);
    std::string dirs = std::string(MORVU_TEST_MIME_SHARE) + ":/usr/share";
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
    setenv("XDG_DATA_HOME", MORVU_TEST_MIME_SHARE, 1);
    return true;
}();

using Fixture = AigFixture;
const auto& kFixtures = kAigFixtures;

void ExpectSamePixels(GdkPixbuf* pixbuf, const Bytes& bmp, const Fixture& f) {
    ASSERT_EQ(gdk_pixbuf_get_width(pixbuf), f.width);
    ASSERT_EQ(gdk_pixbuf_get_height(pixbuf), f.height);
    ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 3);
    ASSERT_FALSE(gdk_pixbuf_get_has_alpha(pixbuf));
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x) {
            uint8_t want[3];
            BmpRgb(bmp, x, y, want);
            const guchar* got = pixels + size_t(y) * stride + 3 * x;
            ASSERT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2])
                << "pixel " << x << "," << y;
        }
}

// The files lie three folders down, so the module's palette search stays
// inside the test's folder and finds no RID: the module's BMP then has the
// grey ramp a loader gives every 8-bit picture.
std::string WriteFixture(const TempDir& dir, const Bytes& bytes, const char* name) {
    return dir.Write(std::string("a/b/c/") + name, bytes);
}

TEST(PixbufLoader, IsTheOneGdkPixbufFindsForAig) {
    ASSERT_TRUE(kEnvironmentSet);
    bool found = false;
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* l = formats; l; l = l->next) {
        auto* format = static_cast<GdkPixbufFormat*>(l->data);
        gchar* name = gdk_pixbuf_format_get_name(format);
        if (std::strcmp(name, "aig") == 0) {
            found = true;
            EXPECT_FALSE(gdk_pixbuf_format_is_writable(format));
            gchar** types = gdk_pixbuf_format_get_mime_types(format);
            ASSERT_TRUE(types && types[0]);
            EXPECT_STREQ(types[0], "image/x-aig");
            g_strfreev(types);
        }
        g_free(name);
    }
    g_slist_free(formats);
    EXPECT_TRUE(found);
}

TEST(PixbufLoader, OpensBothDepthsAsTheModuleDeliversThem) {
    TempDir dir;
    uint32_t seed = 1;
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        Bytes aig = MakeAig(f, seed++);
        // Named without .aig: the loader must be found by the file's content.
        std::string path = WriteFixture(dir, aig, seed % 2 ? "picture.aig" : "PICTURE.DAT");
        Bytes bmp = FetchMember(path, 0);
        ASSERT_FALSE(bmp.empty());

        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        ASSERT_TRUE(pixbuf) << (error ? error->message : "no error");
        ExpectSamePixels(pixbuf, bmp, f);
        g_object_unref(pixbuf);

        // The incremental loader that GTK widgets use, fed in odd pieces.
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        for (size_t at = 0; at < aig.size(); at += 7)
            ASSERT_TRUE(gdk_pixbuf_loader_write(loader, aig.data() + at, std::min<size_t>(7, aig.size() - at), &error))
                << (error ? error->message : "");
        ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << (error ? error->message : "");
        ExpectSamePixels(gdk_pixbuf_loader_get_pixbuf(loader), bmp, f);
        g_object_unref(loader);
    }
}

TEST(PixbufLoader, TruncatedAndCorruptFilesGiveAnError) {
    TempDir dir;
    const auto bad = BadAigFiles();
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = AigPixbufFromBytes(bytes.data(), bytes.size(), std::string(), &error);
        EXPECT_FALSE(pixbuf);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, GDK_PIXBUF_ERROR);
        g_clear_error(&error);
        if (pixbuf) g_object_unref(pixbuf);

        // Through GdkPixbuf, for files it hands to this loader.
        if (bytes.size() < 8) continue;
        std::string path = dir.Write("bad.aig", bytes);
        pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        EXPECT_FALSE(pixbuf);
        EXPECT_TRUE(error);
        g_clear_error(&error);
        if (pixbuf) g_object_unref(pixbuf);
    }
}

GdkPixbuf* LoadIncrementally(const Bytes& aig, GError** error) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, aig.data(), aig.size(), error) && gdk_pixbuf_loader_close(loader, error)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf) g_object_ref(pixbuf);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

// 8-bit pictures get the RID colours beside the file wherever the path can
// be had: from the FILE* GdkPixbuf opens, and from the descriptor a program
// holds while it feeds the file's bytes to a GdkPixbufLoader (as file
// managers and viewers do). Bytes nobody holds open get the grey ramp.
TEST(PixbufLoader, EightBitPicturesGetTheirPaletteWhereThePathIsKnown) {
    TempDir dir;
    dir.Write("game/PAL.RID", RidColours(9));
    const Fixture f = {"8-bit, odd width", 7, 5, 8, true};
    Bytes aig = MakeAig(f, 11);
    std::string path = dir.Write("game/cg/PICTURE.AIG", aig);
    Bytes coloured = FetchMember(path, 0);
    ASSERT_FALSE(coloured.empty());
    // The same picture where no RID can be found: the grey ramp.
    Bytes grey = FetchMember(WriteFixture(dir, aig, "grey.aig"), 0);
    ASSERT_NE(coloured, grey);

    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    ASSERT_TRUE(pixbuf) << (error ? error->message : "");
    {
        SCOPED_TRACE("from a file");
        ExpectSamePixels(pixbuf, coloured, f);
    }
    g_object_unref(pixbuf);

    // A file open in the process with other bytes of the same length is not
    // taken for the picture's.
    Bytes other = aig;
    other.back() ^= 1;
    std::string decoy = dir.Write("game/cg/DECOY.AIG", other);
    const struct {
        const char* name;
        std::string held;
        const Bytes& want;
    } streams[] = {
        {"from a stream of a file held open", path, coloured},
        {"from bytes alone", decoy, grey},
    };
    for (const auto& c : streams) {
        SCOPED_TRACE(c.name);
        int held = ::open(c.held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        pixbuf = LoadIncrementally(aig, &error);
        ::close(held);
        ASSERT_TRUE(pixbuf) << (error ? error->message : "");
        ExpectSamePixels(pixbuf, c.want, f);
        g_object_unref(pixbuf);
    }
}

// What a thumbnailer running over every file must not do: build a picture
// of 65535 x 65535 pixels from 22 bytes, or one of no pixels. Both are
// refused with their reason, through every way in.
TEST(PixbufLoader, RefusesPicturesOverTheLimitOrWithoutPixels) {
    TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        const char* words;
    } cases[] = {
        {"65535 x 65535, one run", AigPicture(65535, 65535, 8, {0, 1, 2, 3, 4, 5}), "more than the limit of 268435456"},
        {"16385 x 16384 uncompressed", AigPicture(16385, 16384, 0xE8), "more than the limit"},
        {"no width", AigPicture(0, 4, 0xF8, Bytes(16, 1)), kNoPixelsRefusal},
        {"no height", AigPicture(4, 0, 8, {0, 1, 2, 3, 4, 5}), kNoPixelsRefusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write("bomb.aig", c.bytes);
        GError* error = nullptr;
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
        EXPECT_FALSE(pixbuf);
        ASSERT_TRUE(error);
        EXPECT_NE(std::string(error->message).find(c.words), std::string::npos) << error->message;
        EXPECT_EQ(std::string(error->message).find("--max-pixels"), std::string::npos) << error->message;
        g_clear_error(&error);
        pixbuf = LoadIncrementally(c.bytes, &error);
        EXPECT_FALSE(pixbuf);
        ASSERT_TRUE(error);
        EXPECT_NE(std::string(error->message).find(c.words), std::string::npos) << error->message;
        g_clear_error(&error);
    }
}

}  // namespace
