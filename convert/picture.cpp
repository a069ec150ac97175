// A picture's rows from the bytes after its AIG header, whole or in pieces,
// for both depths and both kinds of rows: the one place that checks the
// pixel area, decides on the staging buffer and copies staged rows into the
// area.
#include <algorithm>

#include "convert/convert.h"
#include "convert/convert_private.h"

Result StartPicture(PictureDecode* d, const AigHeader& header, uint8_t* area, size_t areaBytes) {
    d->width = header.width;
    d->height = header.height;
    d->depth = header.depth;
    d->compressed = header.compressed;
    d->area = area;
    const uint32_t rowBytes = uint32_t(header.width) * (header.depth / 8);
    const uint32_t stride = RowStride(header.width, uint16_t(header.depth));
    const uint64_t packedBytes = uint64_t(rowBytes) * header.height;
    // Our choice: a picture without rows asks for no staging buffer, so it
    // cannot fail for want of memory.
    const bool staged = stride != rowBytes && header.height != 0;
    // Our choice: a staging buffer whose size has no 32-bit answer cannot be
    // asked for, so the picture is refused as if the allocation had failed,
    // whatever area it was given.
    if (staged && packedBytes > 0xFFFFFFFFu) return ResultNoMemory;
    // The one check of the output: every write lies in these rows.
    if (uint64_t(stride) * header.height > areaBytes) return ResultBadFormat;
    uint8_t* out = area;
    if (staged) {
        if (!d->staging.Allocate(uint32_t(packedBytes))) return ResultNoMemory;
        out = d->staging.Data();
    }
    const uint32_t pixelCount = uint32_t(header.width) * header.height;   // at most 65,535 squared: fits
    if (!header.compressed) {
        d->stream.out = out;
        d->stream.end = out + packedBytes;
    } else if (header.depth == 8) {
        StartStream8(&d->stream, out, pixelCount);
    } else {
        StartStream24(&d->stream, out, pixelCount);
    }
    return ResultOk;
}

Result ContinuePicture(PictureDecode* d, const uint8_t* in, size_t bytes, bool last, size_t* used, bool* complete) {
    *complete = false;
    StreamDecode& s = d->stream;
    if (d->compressed) {
        Result r = d->depth == 8 ? ContinueStream8(&s, in, bytes, last, used)
                                 : ContinueStream24(&s, in, bytes, last, used);
        if (r != ResultOk) return r;
    } else {
        size_t n = std::min(bytes, size_t(s.end - s.out));
        std::memcpy(s.out, in, n);
        s.out += n;
        *used = n;
        if (last && s.out != s.end) return ResultBadFormat;
    }
    if (s.out != s.end) return ResultOk;
    if (d->staging.Data()) {
        const uint32_t rowBytes = uint32_t(d->width) * (d->depth / 8);
        CopyRowsPadded(d->area, RowStride(d->width, uint16_t(d->depth)), d->staging.Data(), rowBytes, d->height);
    }
    *complete = true;
    return ResultOk;
}

namespace {

// The decoders are handed a compressed stream whatever the header says.
Result DecodeWhole(uint32_t depth, const AigHeader& header, const uint8_t* stream, uint32_t streamBytes,
                   uint8_t* pixelArea, size_t areaBytes) {
    AigHeader h = header;
    h.depth = depth;
    h.compressed = true;
    PictureDecode d;
    Result r = StartPicture(&d, h, pixelArea, areaBytes);
    if (r != ResultOk) return r;
    size_t used;
    bool complete;
    return ContinuePicture(&d, stream, streamBytes, true, &used, &complete);
}

}  // namespace

Result DecodeAig8(const AigHeader& header, const uint8_t* stream, uint32_t streamBytes, uint8_t* pixelArea,
                  size_t areaBytes) {
    return DecodeWhole(8, header, stream, streamBytes, pixelArea, areaBytes);
}

Result DecodeAig24(const AigHeader& header, const uint8_t* stream, uint32_t streamBytes, uint8_t* pixelArea,
                   size_t areaBytes) {
    return DecodeWhole(24, header, stream, streamBytes, pixelArea, areaBytes);
}

Result DecodeAigRows(const AigHeader& header, const uint8_t* stream, uint32_t streamBytes, uint8_t* rows,
                     size_t rowsBytes) {
    if (header.depth != 8 && header.depth != 24) return ResultBadFormat;
    const uint64_t rowsNeeded = uint64_t(header.width) * (header.depth / 8) * header.height;
    if (rowsNeeded > rowsBytes) return ResultBadFormat;
    PictureDecode d;
    d.width = header.width;
    d.height = header.height;
    d.depth = header.depth;
    d.compressed = true;
    d.area = rows;
    const uint32_t pixelCount = uint32_t(header.width) * header.height;   // at most 65,535 squared: fits
    if (header.depth == 8)
        StartStream8(&d.stream, rows, pixelCount);
    else
        StartStream24(&d.stream, rows, pixelCount);
    size_t used;
    bool complete;
    return ContinuePicture(&d, stream, streamBytes, true, &used, &complete);
}
