// The swap and the save of a 4K picture, each run by turns with what the same work costs at the
// least: a memcpy of the buffer; libjpeg encoding ready RGB rows, then the same durable write of
// the same bytes. Runs on the offscreen platform.
#include "alternate.h"
#include "barejpeg.h"
#include "pictures.h"

#include "platform/files/descriptorio.h"
#include "preview/jpegencoder.h"
#include "preview/savecommand.h"
#include "preview/swap.h"
#include "widgets/application.h"
#include "widgets/imagecontrol.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace morvane;

namespace {

const QSize Size4K(3840, 2160);
constexpr int Rounds = 7;

enum Kind { ScreenLike, RandomMix };

const QImage& picture(Kind kind) {
    static const QImage screen = bench::screenLike(Size4K);
    static const QImage mix = bench::randomMix(Size4K);
    return kind == ScreenLike ? screen : mix;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The swap works in place, and a swapped picture is not the one we started from (the grey has
// gone), so each pass starts from a fresh copy; only the swap itself is timed.
void swap(benchmark::State& state, Kind kind) {
    const QImage& original = picture(kind);
    QImage work = original.copy();
    const auto bytes = std::size_t(original.sizeInBytes());
    for (auto _ : state) {
        std::memcpy(work.bits(), original.constBits(), bytes);
        const auto start = Clock::now();
        swapBlackWhite(work, work.size());
        benchmark::ClobberMemory();
        state.SetIterationTime(seconds(start, Clock::now()));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// The limit for the swap: one read and one write of every byte. Set up exactly like the swap, so
// the caches hold the same when the clock starts.
void memcpyLimit(benchmark::State& state, Kind kind) {
    const QImage& original = picture(kind);
    QImage work = original.copy();
    QImage target = original.copy();
    const auto bytes = std::size_t(original.sizeInBytes());
    for (auto _ : state) {
        std::memcpy(work.bits(), original.constBits(), bytes);
        const auto start = Clock::now();
        std::memcpy(target.bits(), work.constBits(), bytes);
        benchmark::ClobberMemory();
        state.SetIterationTime(seconds(start, Clock::now()));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}

// The save command as the toolbar runs it: conversion, encoding and the atomic file write.
void save(benchmark::State& state) {
    QTemporaryDir folder;
    ImageControl image;
    image.setPicture(picture(ScreenLike));
    const QString path = folder.filePath(QStringLiteral("shot.jpg"));
    for (auto _ : state)
        savePictureAsJpeg(image, path);
}

std::vector<unsigned char> programBytes() {
    const QImage& image = picture(ScreenLike);
    return encodeJpeg(image.constBits(), image.width(), image.height(), image.bytesPerLine());
}

// The encoder alone, into memory.
void encode(benchmark::State& state) {
    const QImage& image = picture(ScreenLike);
    for (auto _ : state) {
        auto bytes =
            encodeJpeg(image.constBits(), image.width(), image.height(), image.bytesPerLine());
        benchmark::DoNotOptimize(bytes.data());
    }
}

// The limit for the encoder: libjpeg at the same settings, from RGB rows already made, into
// memory already there.
void bareLibjpeg(benchmark::State& state) {
    bench::BareJpeg jpeg(picture(ScreenLike));
    for (auto _ : state) {
        jpeg.encode();
        benchmark::DoNotOptimize(jpeg.data());
    }
    // 1 when these are the very bytes the program's encoder gives.
    const std::vector<unsigned char> program = programBytes();
    state.counters["same_bytes"] =
        jpeg.size() == program.size() && std::memcmp(jpeg.data(), program.data(), jpeg.size()) == 0;
}

// Replaces `target` durably with the bytes: a new file beside it, written, flushed with fsync and
// renamed over it, then the folder flushed so that the rename lasts too. The save's own steps,
// without its checks.
bool replaceFile(const std::string& folder, const std::string& temporary, const std::string& target,
                 const std::vector<unsigned char>& bytes) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    const bool written = morvane::writeAll(fd, bytes.data(), bytes.size()) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), target.c_str()) != 0)
        return false;
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The limit for the save: the bare encoding above, then the write, fsync and rename of the very
// bytes the save writes, into the same kind of folder.
void saveLimit(benchmark::State& state) {
    QTemporaryDir folder;
    const std::string path = folder.path().toStdString();
    const std::string target = path + "/shot.jpg";
    const std::string temporary = path + "/.shot-limit";
    const std::vector<unsigned char> bytes = programBytes();
    bench::BareJpeg jpeg(picture(ScreenLike));
    for (auto _ : state) {
        jpeg.encode();
        benchmark::DoNotOptimize(jpeg.data());
        if (!replaceFile(path, temporary, target, bytes)) {
            state.SkipWithError("cannot write the file");
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    Application app(argc, argv);
    // The pictures are made before any clock runs.
    picture(ScreenLike);
    picture(RandomMix);

    using bench::alternate;
    using bench::Side;
    for (const auto& [kind, name] :
         {std::pair(ScreenLike, "swap.screen"), std::pair(RandomMix, "swap.mix")})
        alternate(name, Side{[kind](benchmark::State& s) { swap(s, kind); }, 20, true},
                  Side{[kind](benchmark::State& s) { memcpyLimit(s, kind); }, 20, true}, Rounds);
    alternate("save", Side{save, 4}, Side{saveLimit, 4}, Rounds);
    alternate("encode", Side{encode, 4}, Side{bareLibjpeg, 4}, Rounds);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
