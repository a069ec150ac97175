// The Qt image plug-in as Qt programs meet it: found by Qt itself in the
// plug-in folder of this build (QT_PLUGIN_PATH, set before Qt first looks)
// and asked through QImageReader, by file name and by content. Pixels are
// compared with the BMP the module delivers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "format/bytes.h"
#include "tests/support/aig_test_encoder.h"
#include "tests/desktop/aig_fixtures.h"
#include "tests/support/fixtures.h"

namespace {

using Fixture = AigFixture;
const auto& kFixtures = kAigFixtures;

QRgb BmpColour(const Bytes& bmp, uint32_t x, uint32_t y) {
    uint8_t rgb[3];
    BmpRgb(bmp, x, y, rgb);
    return qRgb(rgb[0], rgb[1], rgb[2]);
}

void ExpectSamePixels(const QImage& image, const Bytes& bmp, const Fixture& f) {
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.width(), f.width);
    ASSERT_EQ(image.height(), f.height);
    EXPECT_FALSE(image.hasAlphaChannel());
    for (uint32_t y = 0; y < f.height; ++y)
        for (uint32_t x = 0; x < f.width; ++x)
            ASSERT_EQ(image.pixel(int(x), int(y)), BmpColour(bmp, x, y)) << "pixel " << x << "," << y;
}

QImage ReadFile(const std::string& path, QString* error = nullptr) {
    QImageReader reader(QString::fromStdString(path));
    QImage image = reader.read();
    if (error) *error = reader.errorString();
    return image;
}

QImage ReadBytes(const Bytes& bytes) {
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

TEST(QtPlugin, QtFindsItForAig) {
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("aig"));
    EXPECT_TRUE(QImageReader::supportedMimeTypes().contains("image/x-aig"));
}

// Both depths and odd widths, read by name (.aig, .AIG) and by content
// (another extension), with the RID colours found beside the file when there
// is one and the grey ramp when there is none, exactly as the module's BMP.
TEST(QtPlugin, ReadsBothDepthsAsTheModuleDeliversThem) {
    TempDir dir;
    dir.Write("game/PAL.RID", RidColours(21));
    uint32_t seed = 1;
    for (const Fixture& f : kFixtures)
        for (const char* folder : {"game/", "a/b/c/"})   // with a RID file, and three folders from any
            for (const char* name : {"picture.aig", "PICTURE.AIG", "picture.dat"}) {
                SCOPED_TRACE(std::string(f.name) + " " + folder + name);
                Bytes aig = MakeAig(f, seed++);
                std::string path = dir.Write(std::string(folder) + name, aig);
                Bytes bmp = FetchMember(path, 0);
                ASSERT_FALSE(bmp.empty());
                QImageReader reader(QString::fromStdString(path));
                EXPECT_EQ(reader.size(), QSize(f.width, f.height));
                ExpectSamePixels(reader.read(), bmp, f);
            }
}

// From a buffer the path is that of a file the program holds open with the
// same bytes (viewers reading through a stream of their own); with none, or
// one of other bytes, 8-bit pictures get the grey ramp. 24-bit ones keep
// their own colours either way.
TEST(QtPlugin, ReadsFromABufferByContent) {
    TempDir dir;
    dir.Write("game/PAL.RID", RidColours(4));
    for (const Fixture& f : {kFixtures[0], kFixtures[3]}) {
        SCOPED_TRACE(f.name);
        Bytes aig = MakeAig(f, 40);
        Bytes greyBmp = FetchMember(dir.Write("a/b/c/grey.aig", aig), 0);
        std::string coloured = dir.Write("game/PIC.AIG", aig);
        Bytes colouredBmp = FetchMember(coloured, 0);
        ExpectSamePixels(ReadBytes(aig), greyBmp, f);

        Bytes other = aig;
        other.back() ^= 1;
        std::string decoy = dir.Write("game/OTHER.AIG", other);
        for (const std::string& held : {coloured, decoy}) {
            SCOPED_TRACE(held);
            int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            QImage image = ReadBytes(aig);
            ::close(fd);
            ExpectSamePixels(image, held == coloured ? colouredBmp : greyBmp, f);
        }
    }
}

TEST(QtPlugin, CutAndHostileFilesAreErrors) {
    TempDir dir;
    const auto bad = BadAigFiles();
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ReadFile(dir.Write("bad.aig", bytes)).isNull());
        EXPECT_TRUE(ReadBytes(bytes).isNull());
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt looks for plug-ins; no display is needed to read pictures.
    setenv("QT_PLUGIN_PATH", MORVU_TEST_QT_PLUGIN_PATH, 1);
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
