#include "preview/jpegencoder.h"

#include "core/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using morvane::encodeJpeg;

// A picture laid out as Qt's Format_RGB32: words 0xAARRGGBB, rows wordsPerLine apart.
struct Picture {
    int width = 0;
    int height = 0;
    int wordsPerLine = 0;
    std::vector<std::uint32_t> words;

    const unsigned char* bits() const {
        return reinterpret_cast<const unsigned char*>(words.data());
    }
    std::ptrdiff_t bytesPerLine() const { return std::ptrdiff_t(wordsPerLine) * 4; }
    std::uint32_t at(int x, int y) const { return words[std::size_t(y) * wordsPerLine + x]; }
};

using ColourAt = std::function<std::uint32_t(int x, int y)>;

// Padding words at the end of each row hold garbage that must not reach the file.
Picture makePicture(int width, int height, int paddingWords, const ColourAt& colour) {
    Picture picture{width, height, width + paddingWords, {}};
    picture.words.assign(std::size_t(picture.wordsPerLine) * height, 0x5AA5C33Cu);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.words[std::size_t(y) * picture.wordsPerLine + x] = colour(x, y);
    return picture;
}

std::uint32_t hash(int x, int y) {
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// The top byte varies: it is padding, and the encoder must ignore it.
std::uint32_t gradient(int x, int y) {
    return (hash(x, y) & 0xFF000000u) | std::uint32_t((x * 37) & 0xFF) << 16 |
           std::uint32_t((y * 23) & 0xFF) << 8 | std::uint32_t((x + y) * 11 & 0xFF);
}

std::uint32_t noise(int x, int y) {
    return hash(x, y);
}

// A title bar, a white page with black text-like strokes, a grey panel and a colour gradient.
std::uint32_t screenshot(int x, int y) {
    if (y < 24)
        return 0xFF1E5AA8u;
    if (y >= 360)
        return 0xFF000000u | std::uint32_t(x * 255 / 639) << 16 |
               std::uint32_t((y - 360) * 255 / 119) << 8 | 0x80u;
    if (x >= 480)
        return 0xFFC0C0C0u;
    const int cellX = x % 8, cellY = (y - 24) % 14;
    const bool glyphRow = (y - 24) / 14 % 3 != 2 && cellY >= 3 && cellY < 12;
    const bool stroke = cellX == 1 || cellY == 3 || (cellX + cellY + x / 8) % 5 == 0;
    return glyphRow && cellX < 6 && stroke && hash(x / 8, (y - 24) / 14) % 7 != 0 ? 0xFF000000u
                                                                                  : 0xFFFFFFFFu;
}

Bytes readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writePpm(const fs::path& path, const Picture& picture) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << picture.width << ' ' << picture.height << "\n255\n";
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t word = picture.at(x, y);
            out.put(char(word >> 16)).put(char(word >> 8)).put(char(word));
        }
}

struct Rgb {
    int red, green, blue;
};

// Reads djpeg's binary PPM output.
std::vector<Rgb> readPpm(const fs::path& path, int& width, int& height) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(maxValue, 255);
    std::vector<Rgb> pixels(std::size_t(width) * height);
    for (Rgb& p : pixels) {
        p.red = in.get();
        p.green = in.get();
        p.blue = in.get();
    }
    EXPECT_TRUE(in.good()) << path;
    return pixels;
}

// Runs a tool without a shell; true when it exits with 0.
bool run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (fs::temp_directory_path() / "jpegencoder-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// The peer tool's file for the same pixels: the oracle for every byte.
Bytes cjpegOf(const Picture& picture, const TemporaryFolder& folder) {
    writePpm(folder / "in.ppm", picture);
    EXPECT_TRUE(run({CJPEG, "-quality", "90", "-dct", "float", "-outfile",
                     (folder / "cjpeg.jpg").string(), (folder / "in.ppm").string()}));
    return readFile(folder / "cjpeg.jpg");
}

Bytes encode(const Picture& picture) {
    return encodeJpeg(picture.bits(), picture.width, picture.height, picture.bytesPerLine());
}

struct Segment {
    int marker;
    int length; // the length field; 0 for the bare markers
    Bytes content;
};

// Splits a file into its marker segments, stepping over the coded data after SOS.
std::vector<Segment> segmentsOf(const Bytes& file) {
    std::vector<Segment> segments;
    std::size_t i = 0;
    while (i + 1 < file.size()) {
        if (file[i] != 0xFF) {
            ADD_FAILURE() << "no marker at offset " << i;
            break;
        }
        const int marker = file[i + 1];
        i += 2;
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)) {
            segments.push_back({marker, 0, {}});
            continue;
        }
        const int length = i + 1 < file.size() ? file[i] << 8 | file[i + 1] : 0;
        if (length < 2 || i + length > file.size()) {
            ADD_FAILURE() << "bad length at offset " << i;
            break;
        }
        segments.push_back(
            {marker, length, Bytes(file.begin() + i + 2, file.begin() + i + length)});
        i += length;
        if (marker == 0xDA) // coded data: FF is always followed by a stuffed 00 there
            while (i + 1 < file.size() && !(file[i] == 0xFF && file[i + 1] != 0x00))
                ++i;
    }
    EXPECT_EQ(i, file.size()) << "bytes after the last marker";
    return segments;
}

struct PictureCase {
    const char* name;
    int width;
    int height;
    int paddingWords;
    ColourAt colour;
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name;
}

class JpegEncoderPictures : public testing::TestWithParam<PictureCase> {
protected:
    Picture picture() const {
        const PictureCase& c = GetParam();
        return makePicture(c.width, c.height, c.paddingWords, c.colour);
    }
};

TEST_P(JpegEncoderPictures, EqualsCjpegByteForByte) {
    TemporaryFolder folder;
    const Picture p = picture();
    const Bytes expected = cjpegOf(p, folder);
    ASSERT_FALSE(expected.empty());
    const Bytes encoded = encode(p);
    EXPECT_EQ(encoded.size(), expected.size());
    EXPECT_TRUE(encoded == expected) << "the file differs from cjpeg's";
}

// The segment table is the file's contract even if the peer tool's defaults ever change.
TEST_P(JpegEncoderPictures, HasExactlyTheBaselineJfifSegments) {
    const Picture p = picture();
    const Bytes file = encode(p);
    const std::vector<Segment> segments = segmentsOf(file);

    const unsigned char heightHigh = p.height >> 8, heightLow = p.height & 0xFF;
    const unsigned char widthHigh = p.width >> 8, widthLow = p.width & 0xFF;
    struct Expected {
        int marker;
        int length;
        Bytes contentStart;
    };
    const std::vector<Expected> expected = {
        {0xD8, 0, {}},
        // "JFIF\0", version 1.01, density unit 0, densities 1 and 1, no thumbnail
        {0xE0, 16, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}},
        // 8-bit table 0 and table 1, both starting with the DC value 3 of quality 90
        {0xDB, 67, {0x00, 3}},
        {0xDB, 67, {0x01, 3}},
        // precision 8, height, width, Y 2x2 on table 0, Cb and Cr 1x1 on table 1
        {0xC0,
         17,
         {8, heightHigh, heightLow, widthHigh, widthLow, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}},
        {0xC4, 31, {0x00}},
        {0xC4, 181, {0x10}},
        {0xC4, 31, {0x01}},
        {0xC4, 181, {0x11}},
        // three components, tables 0/0 and 1/1, spectral selection 0 to 63, no approximation
        {0xDA, 12, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}},
        {0xD9, 0, {}},
    };
    ASSERT_EQ(segments.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i + 1));
        EXPECT_EQ(segments[i].marker, expected[i].marker);
        EXPECT_EQ(segments[i].length, expected[i].length);
        ASSERT_GE(segments[i].content.size(), expected[i].contentStart.size());
        EXPECT_TRUE(std::equal(expected[i].contentStart.begin(), expected[i].contentStart.end(),
                               segments[i].content.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegEncoderPictures,
    testing::Values(
        // Sizes below, at and past one 16 x 16 unit, in each direction.
        PictureCase{"OneByOne", 1, 1, 0, gradient}, PictureCase{"OneWide", 1, 17, 0, gradient},
        PictureCase{"OneHigh", 17, 1, 0, gradient}, PictureCase{"OneUnit", 16, 16, 0, gradient},
        PictureCase{"PartialUnits", 17, 33, 0, gradient},
        PictureCase{"Screenshot", 640, 480, 0, screenshot},
        PictureCase{"Noise", 203, 157, 0, noise},
        // Rows further apart than their pixels, as in a picture cut out of a larger one.
        PictureCase{"PaddedRows", 37, 21, 5, noise}),
    [](const testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

// Catches swapped red and blue: the word's byte order differs from the RGB sample order.
TEST(JpegEncoder, DecodesToTheSameColours) {
    struct Quadrant {
        const char* name;
        std::uint32_t word;
        Rgb colour;
    };
    const Quadrant quadrants[] = {{"red", 0xFFFF0000u, {255, 0, 0}},
                                  {"green", 0xFF00FF00u, {0, 255, 0}},
                                  {"blue", 0xFF0000FFu, {0, 0, 255}},
                                  {"grey", 0x00808080u, {128, 128, 128}}};
    const int side = 16;
    const Picture p = makePicture(2 * side, 2 * side, 0, [&](int x, int y) {
        return quadrants[(y / side) * 2 + x / side].word;
    });
    TemporaryFolder folder;
    {
        const Bytes file = encode(p);
        std::ofstream(folder / "out.jpg", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    ASSERT_TRUE(run(
        {DJPEG, "-pnm", "-outfile", (folder / "out.ppm").string(), (folder / "out.jpg").string()}));
    int width = 0, height = 0;
    const std::vector<Rgb> decoded = readPpm(folder / "out.ppm", width, height);
    ASSERT_EQ(width, p.width);
    ASSERT_EQ(height, p.height);

    const int tolerance = 6;
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(quadrants[q].name);
        const int centreX = (q % 2) * side + side / 2, centreY = (q / 2) * side + side / 2;
        const Rgb got = decoded[std::size_t(centreY) * width + centreX];
        EXPECT_NEAR(got.red, quadrants[q].colour.red, tolerance);
        EXPECT_NEAR(got.green, quadrants[q].colour.green, tolerance);
        EXPECT_NEAR(got.blue, quadrants[q].colour.blue, tolerance);
    }
}

TEST(JpegEncoder, PictureWithoutPixelsGivesNoBytes) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{0, 5}, Case{5, 0}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_TRUE(encodeJpeg(nullptr, c.width, c.height, 0).empty());
    }
}

// The library refuses more than 65500 pixels in either direction (JERR_IMAGE_TOO_BIG) before
// it allocates anything for the rows.
TEST(JpegEncoder, LibraryErrorBecomesJpegError) {
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{65501, 1}, Case{1, 65501}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const Picture p = makePicture(c.width, c.height, 0, gradient);
        try {
            encode(p);
            ADD_FAILURE() << "no error";
        } catch (const morvane::JpegError& e) {
            EXPECT_STREQ(e.what(), "JPEG error #41");
            EXPECT_EQ(e.code(), 41);
        }
    }
    // The largest size still encodes: the limit is the library's, not ours.
    EXPECT_FALSE(encode(makePicture(65500, 1, 0, gradient)).empty());
}

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

long addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

// Encodes in a child process whose address space can grow by only `room` bytes, and returns
// the message of the error it gave (or "no error").
std::string encodeWithLittleMemory(const Picture& picture, long room) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string message = "no error";
        const rlim_t limit = rlim_t(addressSpaceInUse() + room);
        const rlimit memory{limit, limit};
        if (setrlimit(RLIMIT_AS, &memory) != 0)
            message = "setrlimit failed";
        else
            try {
                encode(picture);
            } catch (const morvane::Error& e) {
                message = e.what();
            } catch (...) {
                message = "an exception of another type";
            }
        const bool written =
            write(pipeFds[1], message.data(), message.size()) == ssize_t(message.size());
        _exit(written ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string message;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, std::size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child crashed";
    return message;
}

// Both memory failures must come back as the program's errors: no exception may cross the
// library's C frames, and a failed append must not pass for the library's own write error.
TEST(JpegEncoder, MemoryFailuresBecomeTheirErrors) {
#ifdef UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
    struct Case {
        const char* what;
        Picture picture;
        long room;
        const char* message;
    };
    const Case cases[] = {
        // A very wide row needs megabytes of the library's buffers before any output exists.
        {"library buffers", makePicture(60000, 16, 0, gradient), 256L << 10, "Out of memory"},
        // The library fits; the megabytes of encoded noise do not.
        {"encoded bytes", makePicture(2000, 2000, 0, noise), 2L << 20,
         "Out of memory while expanding memory stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encodeWithLittleMemory(c.picture, c.room), c.message);
    }
#endif
}

} // namespace
