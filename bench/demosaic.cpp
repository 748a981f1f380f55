// Demosaic speed and quality against OpenCV, single-threaded, on the same mosaics.
//
// Every kernel runs on a GR mosaic made from a synthetic colour scene; after the timed
// runs a table gives Mpix/s, the ratio to the matching OpenCV conversion and the colour
// PSNR against the scene (frame of 4 pixels left out, so that edge rules do not decide).
// With --benchmark_repetitions the table takes the medians.
//
// OpenCV's edge-aware conversion writes BGR only (3 bytes a pixel; it refuses 4 channels),
// where the 8-bit kernels here write BGRa8: the high-quality rows give the ratio to it and
// to the edge-aware conversion followed by BGR->BGRA, which writes what they write.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imageproc/demosaic/demosaic.h"
#include "imageproc/demosaic/hq_linear_row.h"

namespace {

using lmvx::demosaic::BayerOrder;
using lmvx::demosaic::Method;

struct Size {
    int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1200}, {4096, 3000}, {2591, 1943}};

// A scene with smooth shading, a fine texture of rising frequency and a hard-edged disc,
// as 3-channel R, G, B.
cv::Mat Scene(Size s, int depth) {
    cv::Mat rgb(s.h, s.w, CV_64FC3);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const double u = double(x) / s.w, v = double(y) / s.h;
            const double texture = 0.5 + 0.5 * std::sin(0.3 * x * (1.0 + u)) * std::cos(0.25 * y * (1.0 + v));
            double r = 0.15 + 0.6 * u + 0.2 * texture, g = 0.2 + 0.5 * v + 0.25 * texture,
                   b = 0.7 - 0.5 * u * v + 0.2 * texture;
            const double dx = u - 0.5, dy = v - 0.5;
            if (dx * dx + dy * dy < 0.04) std::swap(r, b);        // a disc with swapped colours
            rgb.at<cv::Vec3d>(y, x) = {std::min(r, 1.0), std::min(g, 1.0), std::min(b, 1.0)};
        }
    cv::Mat out;
    rgb.convertTo(out, depth == 8 ? CV_8UC3 : CV_16UC3, depth == 8 ? 255.0 : 65535.0);
    return out;
}

// Mosaic of an RGB scene in the given order (GR: G R / B G).
cv::Mat Mosaic(const cv::Mat& rgb, BayerOrder order) {
    const lmvx::demosaic::RedSite red = lmvx::demosaic::RedSiteOf(order);
    cv::Mat m(rgb.rows, rgb.cols, rgb.depth() == CV_8U ? CV_8UC1 : CV_16UC1);
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x) {
            const bool redColumn = unsigned(x % 2) == red.x, redRow = unsigned(y % 2) == red.y;
            const int c = redColumn && redRow ? 0 : (!redColumn && !redRow ? 2 : 1);  // channel R=0 G=1 B=2
            if (rgb.depth() == CV_8U)
                m.at<std::uint8_t>(y, x) = rgb.at<cv::Vec3b>(y, x)[c];
            else
                m.at<std::uint16_t>(y, x) = rgb.at<cv::Vec3w>(y, x)[c];
        }
    return m;
}

// Colour PSNR of an output against the scene; channel order as given (0 = R first).
double Psnr(const cv::Mat& scene, const cv::Mat& out, bool bgr, int frame = 4) {
    const double peak = scene.depth() == CV_8U ? 255.0 : 65535.0;
    double sum = 0;
    std::size_t n = 0;
    const int ch = out.channels();
    for (int y = frame; y < scene.rows - frame; ++y)
        for (int x = frame; x < scene.cols - frame; ++x)
            for (int c = 0; c < 3; ++c) {
                const int oc = bgr ? 2 - c : c;
                double a, b;
                if (scene.depth() == CV_8U) {
                    a = scene.at<cv::Vec3b>(y, x)[c];
                    b = out.ptr<std::uint8_t>(y)[x * ch + oc];
                } else {
                    a = scene.at<cv::Vec3w>(y, x)[c];
                    b = out.ptr<std::uint16_t>(y)[x * ch + oc];
                }
                sum += (a - b) * (a - b);
                ++n;
            }
    const double mse = sum / double(n);
    return mse == 0 ? 99.0 : 10.0 * std::log10(peak * peak / mse);
}

struct Input {
    Size size;
    int depth;
    BayerOrder order;
    cv::Mat scene, mosaic;
};

const char* OrderName(BayerOrder order) {
    switch (order) {
    case BayerOrder::GR: return "GR";
    case BayerOrder::RG: return "RG";
    case BayerOrder::GB: return "GB";
    case BayerOrder::BG: return "BG";
    }
    return "";
}

// OpenCV names a pattern by the colours at (1, 1) and (2, 1): our GR is its GB.
struct OpenCVCodes {
    int bgr, bgra, edgeAware, vng;
};
OpenCVCodes CodesOf(BayerOrder order) {
    switch (order) {
    case BayerOrder::GR: return {cv::COLOR_BayerGB2BGR, cv::COLOR_BayerGB2BGRA, cv::COLOR_BayerGB2BGR_EA, cv::COLOR_BayerGB2BGR_VNG};
    case BayerOrder::RG: return {cv::COLOR_BayerBG2BGR, cv::COLOR_BayerBG2BGRA, cv::COLOR_BayerBG2BGR_EA, cv::COLOR_BayerBG2BGR_VNG};
    case BayerOrder::GB: return {cv::COLOR_BayerGR2BGR, cv::COLOR_BayerGR2BGRA, cv::COLOR_BayerGR2BGR_EA, cv::COLOR_BayerGR2BGR_VNG};
    case BayerOrder::BG: return {cv::COLOR_BayerRG2BGR, cv::COLOR_BayerRG2BGRA, cv::COLOR_BayerRG2BGR_EA, cv::COLOR_BayerRG2BGR_VNG};
    }
    return {};
}

struct Row {
    std::string group;      // size and depth
    std::string name;       // method and variant
    std::vector<std::string> references;  // names of the OpenCV rows it is compared with
    double psnr = NAN;
    double mpix = NAN;
};

std::vector<Row> g_rows;
std::map<std::string, std::size_t> g_rowByBenchmark;

std::string Group(const Input& in) {
    return std::to_string(in.size.w) + "x" + std::to_string(in.size.h) + " " + std::to_string(in.depth) + "-bit " +
           OrderName(in.order);
}

void AddRow(const std::string& benchName, Row row) {
    g_rowByBenchmark[benchName] = g_rows.size();
    g_rows.push_back(std::move(row));
}

void SetRate(benchmark::State& state, const Input& in) {
    state.counters["Mpix/s"] =
        benchmark::Counter(double(in.size.w) * in.size.h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// wideRows false: the 128-bit vector rows alone, where the processor also has AVX2 ones.
void RegisterOurs(const std::shared_ptr<Input>& in, Method method, const char* name, bool vector,
                  std::vector<std::string> references, bool wideRows = true) {
    const unsigned bits = unsigned(in->depth);
    lmvx::demosaic::OutputPlan plan;
    if (!lmvx::demosaic::PlanOutput(method, bits, in->size.w, in->size.h, 0, &plan)) return;
    if (vector && !lmvx::demosaic::HasVectorKernel(method, bits)) return;
    const int outType = plan.layout == lmvx::demosaic::OutputLayout::Bgra8 ? CV_8UC4
                        : plan.layout == lmvx::demosaic::OutputLayout::Rgb8 ? CV_8UC3
                                                                             : CV_16UC3;
    auto out = std::make_shared<cv::Mat>(int(plan.height), int(plan.width), outType);
    const lmvx::demosaic::ConstImage src{in->mosaic.data, in->mosaic.step[0], std::uint32_t(in->size.w),
                                         std::uint32_t(in->size.h)};
    const lmvx::demosaic::MutableImage dst{out->data, out->step[0], plan.width, plan.height};
    const BayerOrder order = in->order;
    auto run = [=] {
        lmvx::demosaic::SetAvx2RowsAllowed(wideRows);
        return lmvx::demosaic::Demosaic(method, order, bits, src, dst, 0, vector);
    };
    if (!run()) return;
    const bool bgr = plan.layout == lmvx::demosaic::OutputLayout::Bgra8;
    const bool variants = lmvx::demosaic::HasVectorKernel(method, bits);
    const std::string label =
        std::string(name) + (variants ? (vector ? (wideRows ? " SSE" : " SSE 128-bit") : " scalar") : "");
    const std::string bench = "ours/" + label + "/" + Group(*in);
    AddRow(bench, {Group(*in), label, std::move(references), Psnr(in->scene, *out, bgr), NAN});
    benchmark::RegisterBenchmark(bench.c_str(), [in, run, out](benchmark::State& state) {
        for (auto _ : state) {
            benchmark::DoNotOptimize(run());
            benchmark::ClobberMemory();
        }
        SetRate(state, *in);
    })->Unit(benchmark::kMillisecond);
}

// An OpenCV conversion, and when `then` is not negative a second one on its output.
void RegisterOpenCV(const std::shared_ptr<Input>& in, const char* name, int code, int then = -1) {
    auto mid = std::make_shared<cv::Mat>(), out = std::make_shared<cv::Mat>();
    auto run = [in, mid, out, code, then] {
        if (then < 0) {
            cv::cvtColor(in->mosaic, *out, code);
        } else {
            cv::cvtColor(in->mosaic, *mid, code);
            cv::cvtColor(*mid, *out, then);
        }
    };
    try {
        run();
    } catch (const cv::Exception&) {
        return;  // not offered for this depth
    }
    const std::string bench = std::string("opencv/") + name + "/" + Group(*in);
    AddRow(bench, {Group(*in), std::string("OpenCV ") + name, {}, Psnr(in->scene, *out, true), NAN});
    benchmark::RegisterBenchmark(bench.c_str(), [in, run](benchmark::State& state) {
        for (auto _ : state) {
            run();
            benchmark::ClobberMemory();
        }
        SetRate(state, *in);
    })->Unit(benchmark::kMillisecond);
}

// The memory ceiling: copying the output's worth of bytes, and reading one sample while
// writing one output pixel.
void RegisterCeiling(const std::shared_ptr<Input>& in) {
    const std::size_t pixels = std::size_t(in->size.w) * in->size.h;
    const std::size_t outBytes = pixels * (in->depth == 8 ? 4 : 6);
    auto from = std::make_shared<std::vector<std::uint8_t>>(outBytes, 1);
    auto to = std::make_shared<std::vector<std::uint8_t>>(outBytes);
    std::string bench = "ceiling/memcpy output/" + Group(*in);
    AddRow(bench, {Group(*in), "memcpy of the output", {}, NAN, NAN});
    benchmark::RegisterBenchmark(bench.c_str(), [in, from, to](benchmark::State& state) {
        for (auto _ : state) {
            std::memcpy(to->data(), from->data(), to->size());
            benchmark::ClobberMemory();
        }
        SetRate(state, *in);
    })->Unit(benchmark::kMillisecond);
    bench = "ceiling/read 1 write 1 pixel/" + Group(*in);
    AddRow(bench, {Group(*in), "read sample, write pixel", {}, NAN, NAN});
    benchmark::RegisterBenchmark(bench.c_str(), [in, to, pixels](benchmark::State& state) {
        for (auto _ : state) {
            if (in->depth == 8) {
                const std::uint8_t* s = in->mosaic.data;
                auto* d = reinterpret_cast<std::uint32_t*>(to->data());
                for (std::size_t i = 0; i < pixels; ++i) d[i] = s[i] * 0x010101U | 0xFF000000U;
            } else {
                const auto* s = reinterpret_cast<const std::uint16_t*>(in->mosaic.data);
                auto* d = reinterpret_cast<std::uint16_t*>(to->data());
                for (std::size_t i = 0; i < pixels; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = s[i];
            }
            benchmark::ClobberMemory();
        }
        SetRate(state, *in);
    })->Unit(benchmark::kMillisecond);
}

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = g_rowByBenchmark.find(r.run_name.function_name);
            auto c = r.counters.find("Mpix/s");
            if (it == g_rowByBenchmark.end() || c == r.counters.end()) continue;
            // A single run, or the median of repeated ones (reported after them).
            if (r.aggregate_name.empty() || r.aggregate_name == "median") g_rows[it->second].mpix = c->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void PrintTable() {
    std::printf("\n%-16s %-28s %10s %8s  %s\n", "image", "method", "Mpix/s", "PSNR dB", "ratio to OpenCV");
    for (const Row& r : g_rows) {
        if (std::isnan(r.mpix)) continue;  // filtered out of this run
        std::string ratio;
        for (const std::string& reference : r.references)
            for (const Row& o : g_rows)
                if (o.group == r.group && o.name == "OpenCV " + reference && o.mpix > 0 && !std::isnan(o.mpix)) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "%s%.2fx %s", ratio.empty() ? "" : ", ", r.mpix / o.mpix,
                                  reference.c_str());
                    ratio += buf;
                }
        char psnr[16] = "";
        if (!std::isnan(r.psnr)) std::snprintf(psnr, sizeof psnr, "%.2f", r.psnr);
        std::printf("%-16s %-32s %10.1f %8s  %s\n", r.group.c_str(), r.name.c_str(), r.mpix, psnr, ratio.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);  // compare one core with one core
    benchmark::Initialize(&argc, argv);
    for (int depth : {8, 16})
        for (Size s : kSizes) {
            auto in = std::make_shared<Input>();
            in->size = s;
            in->depth = depth;
            in->order = BayerOrder::GR;
            in->scene = Scene(s, depth);
            in->mosaic = Mosaic(in->scene, in->order);
            const OpenCVCodes codes = CodesOf(in->order);
            RegisterOpenCV(in, "Bayer->BGR", codes.bgr);
            RegisterOpenCV(in, "Bayer->BGRA", codes.bgra);
            RegisterOpenCV(in, "edge-aware", codes.edgeAware);
            if (depth == 8) RegisterOpenCV(in, "edge-aware->BGRA", codes.edgeAware, cv::COLOR_BGR2BGRA);
            RegisterOpenCV(in, "VNG", codes.vng);
            RegisterCeiling(in);
            const char* bilinearRef = depth == 8 ? "Bayer->BGRA" : "Bayer->BGR";
            const std::vector<std::string> hqRefs =
                depth == 8 ? std::vector<std::string>{"edge-aware", "edge-aware->BGRA"} : std::vector<std::string>{"edge-aware"};
            for (bool vector : {false, true}) {
                RegisterOurs(in, Method::Bilinear, "bilinear", vector, {bilinearRef});
                RegisterOurs(in, Method::HQLinear, "high-quality linear", vector, hqRefs);
                if (vector && depth == 8) RegisterOurs(in, Method::HQLinear, "high-quality linear", true, hqRefs, false);
                RegisterOurs(in, Method::QrtBilinear, "QRT bilinear", vector, {bilinearRef});
                RegisterOurs(in, Method::QrtHQLinear, "QRT high-quality", vector, hqRefs);
            }
            for (bool vector : {false, true})
                RegisterOurs(in, Method::PixelGroup, "pixel grouping", vector, {depth == 8 ? "VNG" : "edge-aware"});
            for (bool vector : {false, true}) {
                RegisterOurs(in, Method::Colorized, "colorized", vector, {bilinearRef});
                RegisterOurs(in, Method::QrtRawColor, "QRT raw colour", vector, {bilinearRef});
            }
            RegisterOurs(in, Method::OpenCV, "OpenCV demosaic", false, {"Bayer->BGR"});
            // The other three orders: the vector bilinear and high-quality kernels against
            // the OpenCV conversions they are compared with (8-bit: bilinear writes BGRA on
            // both sides; OpenCV's edge-aware conversion writes BGR only).
            for (BayerOrder order : {BayerOrder::RG, BayerOrder::GB, BayerOrder::BG}) {
                auto other = std::make_shared<Input>(*in);
                other->order = order;
                other->mosaic = Mosaic(other->scene, order);
                const OpenCVCodes c = CodesOf(order);
                RegisterOpenCV(other, bilinearRef, depth == 8 ? c.bgra : c.bgr);
                RegisterOpenCV(other, "edge-aware", c.edgeAware);
                if (depth == 8) RegisterOpenCV(other, "edge-aware->BGRA", c.edgeAware, cv::COLOR_BGR2BGRA);
                RegisterOurs(other, Method::Bilinear, "bilinear", true, {bilinearRef});
                RegisterOurs(other, Method::HQLinear, "high-quality linear", true, hqRefs);
            }
        }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable();
    return 0;
}
