// The swap and the save of a 4K picture, each beside what the same work costs at the least: a
// memcpy of the buffer, and libjpeg encoding ready RGB rows. Runs on the offscreen platform.
#include "pictures.h"

#include "widgets/guard.h"
#include "widgets/imagecontrol.h"
#include "preview/jpegencoder.h"
#include "preview/savecommand.h"
#include "preview/swap.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

using namespace morvane;

namespace {

const QSize Size4K(3840, 2160);

const QImage& picture(int kind) {
    static const QImage screen = bench::screenLike(Size4K);
    static const QImage mix = bench::randomMix(Size4K);
    return kind == 0 ? screen : mix;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The swap works in place, and a swapped picture is not the one we started from (the grey has
// gone), so each pass starts from a fresh copy; only the swap itself is timed.
void swap(benchmark::State& state) {
    const QImage& original = picture(int(state.range(0)));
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
void memcpyLimit(benchmark::State& state) {
    const QImage& original = picture(int(state.range(0)));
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
    image.setPicture(picture(0));
    const QString path = folder.filePath(QStringLiteral("shot.jpg"));
    for (auto _ : state)
        savePictureAsJpeg(image, path);
}

// The encoder alone, into memory.
void encode(benchmark::State& state) {
    const QImage& image = picture(0);
    for (auto _ : state) {
        auto bytes =
            encodeJpeg(image.constBits(), image.width(), image.height(), image.bytesPerLine());
        benchmark::DoNotOptimize(bytes.data());
    }
}

// The limit for the save: libjpeg at the same settings, from RGB rows already made, into memory
// already there.
void bareLibjpeg(benchmark::State& state) {
    const QImage& image = picture(0);
    const int width = image.width();
    const int height = image.height();
    std::vector<JSAMPLE> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        JSAMPLE* out = rgb.data() + std::size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            out[3 * x] = JSAMPLE(qRed(line[x]));
            out[3 * x + 1] = JSAMPLE(qGreen(line[x]));
            out[3 * x + 2] = JSAMPLE(qBlue(line[x]));
        }
    }
    std::vector<JSAMPROW> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = rgb.data() + std::size_t(y) * width * 3;
    unsigned long capacity = rgb.size();
    auto* output = static_cast<unsigned char*>(std::malloc(capacity));
    std::memset(output, 0, capacity);

    for (auto _ : state) {
        jpeg_compress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        unsigned char* buffer = output;
        unsigned long size = capacity;
        jpeg_mem_dest(&cinfo, &buffer, &size);
        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        cinfo.dct_method = JDCT_FLOAT;
        jpeg_start_compress(&cinfo, TRUE);
        jpeg_write_scanlines(&cinfo, rows.data(), JDIMENSION(height));
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        benchmark::DoNotOptimize(size);
        if (buffer != output)
            std::free(buffer);
    }
    std::free(output);
}

} // namespace

// Argument 0: the screen-like picture; 1: the random mix of black, white, grey and other.
BENCHMARK(swap)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(memcpyLimit)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(save)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(encode)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(bareLibjpeg)->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    Application app(argc, argv);
    // The pictures are made before any clock runs.
    picture(0);
    picture(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
