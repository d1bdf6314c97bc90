#pragma once

#include <QImage>
#include <cstddef>
#include <vector>

#include <jpeglib.h>

namespace bench {

// libjpeg at the program's settings (quality 90, JDCT_FLOAT, RGB input) with all the work that is
// not encoding done beforehand: the RGB rows are made once, and the output goes to memory that is
// already there. What encoding a picture costs at the least.
class BareJpeg {
public:
    explicit BareJpeg(const QImage& picture);
    ~BareJpeg();
    BareJpeg(const BareJpeg&) = delete;
    BareJpeg& operator=(const BareJpeg&) = delete;

    // Encodes the picture; the bytes stay valid until the next call.
    void encode();
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    int width_;
    int height_;
    std::vector<JSAMPLE> rgb_;
    std::vector<JSAMPROW> rows_;
    unsigned char* output_ = nullptr;
    unsigned long capacity_ = 0;
    unsigned char* data_ = nullptr; // output_, or libjpeg's own memory when it did not fit
    std::size_t size_ = 0;
};

} // namespace bench
