#include "desktop/qt/aig_qimage.h"

#include <new>

#include "picture/picture.h"

QImage AigImageFromBytes(const uint8_t* bytes, size_t size, const std::string& path, std::string* error) {
    try {
        Picture picture;
        if (!DecodeAigPicture(bytes, size, &picture, error, kDefaultMaxPixels)) {
            *error = WithoutOptionHint(*error);
            return QImage();
        }
        ColourFromFile(&picture, path, nullptr);
        // The sides are 16-bit, so they fit an int; QImage gives a null image
        // when it cannot have the memory.
        QImage image(int(picture.width), int(picture.height), QImage::Format_RGB888);
        if (image.isNull()) {
            *error = "not enough memory for the picture";
            return QImage();
        }
        PictureToRgb(picture, image.bits(), size_t(image.bytesPerLine()));
        return image;
    } catch (const std::bad_alloc&) {
        *error = "not enough memory for the picture";
        return QImage();
    }
}
