/*
 * Checks the path from a mouse drag to the preview: blockBetween turns two corners into an origin
 * and a size, and copyBlock copies that block of the frozen picture to the preview's top-left. The
 * copy is clipped to the block, the picture and the preview, and what falls outside keeps its old
 * pixels. Further tests make sure that neither the frozen picture nor an image sharing the
 * preview's data is written to.
 */
#include "capture/selection.h"
#include "core/blockcopy.h"
#include "core/colours.h"

#include <gtest/gtest.h>

#include <QRect>
#include <cstring>
#include <ostream>
#include <sys/mman.h>
#include <vector>

namespace {

using morvane::Block;
using morvane::blockBetween;
using morvane::copyBlock;

// The origin takes the smaller x and y, and the size is the distance between the corners, with the
// end corner left out: {5, 7} to {6, 8} is one pixel. A distance of zero either way selects
// nothing. Corners are not clipped, so {-5, 30} to {20, -4} gives origin (-5, -4) and size 25 x
// 34.
struct BlockCase {
    const char* proves;
    QPoint start, end;
    bool selects;
    QSize size;
    QPoint origin;
};

const BlockCase blockCases[] = {
    {"drag right and down", {10, 20}, {110, 70}, true, {100, 50}, {10, 20}},
    {"drag right and up", {10, 70}, {110, 20}, true, {100, 50}, {10, 20}},
    {"drag left and up", {110, 70}, {10, 20}, true, {100, 50}, {10, 20}},
    {"drag left and down", {110, 20}, {10, 70}, true, {100, 50}, {10, 20}},
    {"worked example: left and down", {100, 50}, {40, 80}, true, {60, 30}, {40, 50}},
    {"one pixel, dragged down-right", {5, 7}, {6, 8}, true, {1, 1}, {5, 7}},
    {"one pixel, dragged up-left", {6, 8}, {5, 7}, true, {1, 1}, {5, 7}},
    {"corners off the picture keep their signed values",
     {-5, 30},
     {20, -4},
     true,
     {25, 34},
     {-5, -4}},
    {"click without a move", {40, 40}, {40, 40}, false, {}, {}},
    {"drag along one column", {10, 20}, {10, 70}, false, {}, {}},
    {"drag along one row", {10, 20}, {110, 20}, false, {}, {}},
};

TEST(BlockBetween, DragDirectionsTable) {
    for (const auto& c : blockCases) {
        SCOPED_TRACE(c.proves);
        const auto block = blockBetween(c.start, c.end);
        // Stops on a mismatch, so past this point a missing block is an expected one.
        ASSERT_EQ(block.has_value(), c.selects);
        if (block) {
            EXPECT_EQ(*block, (Block{c.origin, c.size}));
        }
    }
}

// Each frozen pixel names its own coordinates, so a misplaced pixel says where it came from.
QRgb pattern(int x, int y) {
    // x takes bits 12 to 23 and y bits 0 to 11, so pixels stay distinct while both are below 4096.
    // Pixel (10, 20) is 0xFF00A014.
    return 0xFF000000u | (QRgb(x) << 12) | QRgb(y);
}

QImage patternImage(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.setPixel(x, y, pattern(x, y));
    return img;
}

constexpr QRgb White = morvane::toQRgb(morvane::White);
// Read as a pattern this would be x = 291, y = 1110, a row the 200-pixel-high frozen picture
// lacks, so it cannot be mistaken for a copied pixel.
constexpr QRgb Marker = 0xFF123456u;
// The top byte is not 0xFF, which sets it apart from the opaque pattern and fill colours.
constexpr QRgb Guard = 0xDEADBEEFu;

// A preview over a buffer with guard pixels right of every row and guard rows below it, so a
// write past the preview's own size shows up without a sanitizer.
struct GuardedPreview {
    // The image is a view of the buffer, not a copy, so writes through it land there and the
    // buffer must stay alive and in place. A 100 x 50 preview has a stride of 103 pixels and 103 *
    // 52 words in the buffer.
    static constexpr int padPixels = 3;
    static constexpr int guardRows = 2;
    std::vector<QRgb> buffer;
    QImage image;
    int stride;

    GuardedPreview(QSize size, QRgb fill)
        : buffer(std::size_t(size.width() + padPixels) * (size.height() + guardRows), Guard),
          stride(size.width() + padPixels) {
        // Made in the body, once the buffer and the stride are set. QImage wants the stride in
        // bytes, hence the 4.
        image = QImage(reinterpret_cast<uchar*>(buffer.data()), size.width(), size.height(),
                       stride * 4, QImage::Format_RGB32);
        image.fill(fill);
    }

    bool guardsIntact() const {
        const int w = image.width();
        const int h = image.height();
        // Beside the picture's rows the scan starts at column w; in the guard rows below it starts
        // at 0 and covers the full stride.
        for (int y = 0; y < h + guardRows; ++y)
            for (int x = (y < h ? w : 0); x < stride; ++x)
                if (buffer[std::size_t(y) * stride + x] != Guard)
                    return false;
        return true;
    }
};

struct Probe {
    QPoint at;   // preview pixel
    QRgb colour; // what it must hold afterwards
};

// The origin is the block's top-left in the frozen picture and may lie outside it. The probes are
// hand-worked spots at the corners and clip edges, which guard against a mistake in the formula
// that the test applies to the whole preview.
struct CopyCase {
    const char* proves;
    QSize frozen, preview;
    QRgb previewFill;
    QPoint origin;
    QSize block;
    std::vector<Probe> probes;
};

TEST(CopyBlock, LandsUprightAndClipped) {
    const QSize screen(300, 200);
    const CopyCase cases[] = {
        {"block inside the picture, corners from both ends",
         screen,
         {100, 50},
         White,
         {10, 20},
         {100, 50},
         {{{0, 0}, pattern(10, 20)}, {{99, 49}, pattern(109, 69)}, {{37, 11}, pattern(47, 31)}}},
        {"the worked example",
         screen,
         {60, 30},
         White,
         {40, 50},
         {60, 30},
         {{{0, 0}, pattern(40, 50)}, {{59, 29}, pattern(99, 79)}}},
        {"a single pixel",
         screen,
         {1, 1},
         White,
         {299, 199},
         {1, 1},
         {{{0, 0}, pattern(299, 199)}}},
        {"corner left of and above the picture: that part stays white",
         screen,
         {20, 10},
         White,
         {-5, -3},
         {20, 10},
         {{{0, 0}, White},
          {{4, 9}, White},
          {{19, 2}, White},
          {{5, 3}, pattern(0, 0)},
          {{19, 9}, pattern(14, 6)}}},
        {"corner right of and below the picture: that part stays white",
         screen,
         {20, 10},
         White,
         {290, 195},
         {20, 10},
         {{{0, 0}, pattern(290, 195)},
          {{9, 4}, pattern(299, 199)},
          {{10, 4}, White},
          {{9, 5}, White},
          {{19, 9}, White}}},
        {"block wholly off the picture copies nothing",
         screen,
         {20, 10},
         White,
         {-40, 250},
         {20, 10},
         {{{0, 0}, White}, {{19, 9}, White}}},
        {"preview bigger than the block: top-left receives it, the rest untouched",
         screen,
         {150, 80},
         Marker,
         {10, 20},
         {100, 50},
         {{{0, 0}, pattern(10, 20)},
          {{99, 49}, pattern(109, 69)},
          {{100, 0}, Marker},
          {{0, 50}, Marker},
          {{149, 79}, Marker}}},
        {"preview smaller than the block is filled, not overrun",
         screen,
         {30, 20},
         White,
         {10, 20},
         {100, 50},
         {{{0, 0}, pattern(10, 20)}, {{29, 19}, pattern(39, 39)}}},
        {"preview smaller than the block and the block partly off the picture",
         screen,
         {30, 20},
         Marker,
         {280, 190},
         {100, 50},
         {{{0, 0}, pattern(280, 190)},
          {{19, 9}, pattern(299, 199)},
          {{20, 9}, Marker},
          {{29, 19}, Marker}}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.proves);
        const QImage frozen = patternImage(c.frozen);
        GuardedPreview preview(c.preview, c.previewFill);
        copyBlock(frozen, preview.image, c.origin, c.block);

        // The preview must keep its size whatever the block's size is.
        EXPECT_EQ(preview.image.size(), c.preview);
        EXPECT_TRUE(preview.guardsIntact());
        for (const auto& p : c.probes)
            EXPECT_EQ(preview.image.pixel(p.at), p.colour) << "at " << p.at.x() << "," << p.at.y();

        // Every other pixel, against the pixel-by-pixel definition.
        const QRect picture(QPoint(0, 0), c.frozen);
        for (int y = 0; y < c.preview.height(); ++y)
            for (int x = 0; x < c.preview.width(); ++x) {
                const QPoint src = c.origin + QPoint(x, y);
                // A pixel is copied when it lies in the block and its source lies in the picture.
                // With origin (-5, -3), preview pixel (5, 3) comes from (0, 0), while (4, 9) would
                // come from column -1 and keeps the fill.
                const bool copied =
                    x < c.block.width() && y < c.block.height() && picture.contains(src);
                const QRgb want = copied ? pattern(src.x(), src.y()) : c.previewFill;
                ASSERT_EQ(preview.image.pixel(x, y), want) << "at " << x << "," << y;
            }
    }
}

// Pixels in pages the process may read but not write, as a frozen picture over memory shared
// with the X server may be for all the program knows: any write into them, through whatever
// pointer, ends the test with a fault.
class ReadOnlyPicture {
public:
    explicit ReadOnlyPicture(const QImage& picture)
        : bytes_(std::size_t(picture.sizeInBytes())),
          pages_(
              mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)) {
        // Leaves image_ null, which the test checks before it uses the picture.
        if (pages_ == MAP_FAILED)
            return;
        std::memcpy(pages_, picture.constBits(), bytes_);
        // Must come after the memcpy, which needs the pages writable.
        mprotect(pages_, bytes_, PROT_READ);
        // The const pointer makes QImage treat the pixels as read-only, so its own non-const
        // access copies them first. The image does not own the pages, so no image sharing them may
        // be used after this object is gone.
        image_ = QImage(static_cast<const uchar*>(pages_), picture.width(), picture.height(),
                        picture.bytesPerLine(), picture.format());
    }
    ~ReadOnlyPicture() {
        if (pages_ != MAP_FAILED)
            munmap(pages_, bytes_);
    }
    // A copy would unmap the same pages a second time.
    ReadOnlyPicture(const ReadOnlyPicture&) = delete;
    ReadOnlyPicture& operator=(const ReadOnlyPicture&) = delete;

    const QImage& image() const { return image_; }

private:
    // Declared before pages_ because members are initialised in this order and mmap needs the
    // length.
    std::size_t bytes_;
    void* pages_;
    QImage image_;
};

TEST(CopyBlock, FrozenPictureIsNotChanged) {
    const QImage pattern = patternImage({64, 48});
    const ReadOnlyPicture frozen(pattern);
    ASSERT_FALSE(frozen.image().isNull());
    QImage preview(40, 30, QImage::Format_RGB32);
    preview.fill(White);
    // The block sticks out on the left and at the bottom, so the clipped path is used. Preview
    // column 10 is picture column 0, and just rows 30 to 47 exist to be copied.
    copyBlock(frozen.image(), preview, {-10, 30}, {40, 30});
    EXPECT_EQ(frozen.image(), pattern);
    EXPECT_EQ(preview.pixel(10, 0), pattern.pixel(0, 30));
}

TEST(CopyBlock, WholeFourKScreen) {
    // The largest coordinates, 3839 and 2159, still fit the pattern's 12 bits each, so no two
    // pixels are alike and a shifted row or column would show.
    const QImage frozen = patternImage({3840, 2160});
    QImage preview(frozen.size(), QImage::Format_RGB32);
    preview.fill(White);
    copyBlock(frozen, preview, {0, 0}, frozen.size());
    EXPECT_EQ(preview, frozen);
}

TEST(CopyBlock, PreviewSharingDataWithACopyDoesNotChangeTheCopy) {
    const QImage frozen = patternImage({50, 40});
    QImage preview(20, 10, QImage::Format_RGB32);
    preview.fill(White);
    // Both images refer to the same pixels until one is written through QImage, so copyBlock has
    // to let the preview detach before it writes.
    const QImage shared = preview;
    copyBlock(frozen, preview, {5, 5}, {20, 10});
    EXPECT_EQ(preview.pixel(0, 0), pattern(5, 5));
    EXPECT_EQ(shared.pixel(0, 0), White);
}

} // namespace
