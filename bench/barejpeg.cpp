/*
 * Copies a picture into packed RGB rows once, then compresses those rows on each encode() into a
 * buffer kept for the object's life. data_ points at that buffer or at a larger one libjpeg
 * allocated. Comparing it with output_ tells whether it needs its own free.
 */
#include "barejpeg.h"

#include <cstdlib>
#include <cstring>

namespace bench {

BareJpeg::BareJpeg(const QImage& picture)
    : width_(picture.width()), height_(picture.height()), rgb_(std::size_t(width_) * height_ * 3),
      rows_(std::size_t(height_)) {
    for (int y = 0; y < height_; ++y) {
        // The rows are read as QRgb, so the picture must have a 32-bit format.
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        JSAMPLE* out = rgb_.data() + std::size_t(y) * width_ * 3;
        for (int x = 0; x < width_; ++x) {
            out[3 * x] = JSAMPLE(qRed(line[x]));
            out[3 * x + 1] = JSAMPLE(qGreen(line[x]));
            out[3 * x + 2] = JSAMPLE(qBlue(line[x]));
        }
        rows_[std::size_t(y)] = out;
    }
    capacity_ = rgb_.size();
    output_ = static_cast<unsigned char*>(std::malloc(capacity_));
    // Touches the memory now, so that encode() does not pay for its first page faults.
    std::memset(output_, 0, capacity_);
    data_ = output_;
}

BareJpeg::~BareJpeg() {
    if (data_ != output_)
        std::free(data_);
    std::free(output_);
}

void BareJpeg::encode() {
    if (data_ != output_)
        std::free(data_);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    // libjpeg redirects this copy if the output outgrows the capacity (6,220,800 bytes for
    // 1920x1080); output_ keeps the original.
    unsigned char* buffer = output_;
    unsigned long size = capacity_;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width_);
    cinfo.image_height = JDIMENSION(height_);
    cinfo.input_components = 3;
    // Needed before jpeg_set_defaults(), which derives the file's colour space from it.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    jpeg_write_scanlines(&cinfo, rows_.data(), JDIMENSION(height_));
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    data_ = buffer;
    size_ = size;
}

} // namespace bench
