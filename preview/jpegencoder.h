#pragma once

#include <cstddef>
#include <vector>

namespace morvane {

// Encodes a picture as a baseline JFIF file at quality 90, the same bytes that
// `cjpeg -quality 90 -dct float` writes for these pixels.
//
// Pixels are 32-bit words 0xAARRGGBB in native byte order (the memory of Qt's Format_RGB32);
// the top byte is padding and is ignored. Rows start bytesPerLine apart, top row first.
// A picture with no pixels gives no bytes.
//
// Throws JpegError when the library refuses the picture (for example wider than 65500 pixels),
// OutOfMemoryError when the library's working memory runs out, and StreamError when the
// memory for the encoded bytes runs out.
std::vector<unsigned char> encodeJpeg(const unsigned char* bits, int width, int height,
                                      std::ptrdiff_t bytesPerLine);

} // namespace morvane
