// The eight registered demosaic algorithms on bitmaps: parameters, border modes, pixel
// types, sizes, destinations that refuse, and agreement with the kernels.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "acquisition/image_bitmap.h"
#include "acquisition/pixel_type.h"
#include "imageproc/demosaic_algorithms.h"
#include "expectations.h"
#include "imageproc/algorithm_registry.h"
#include "imageproc/param_classes.h"
#include "imageproc/params_factory.h"
#include "run_kernel.h"

namespace lmvx::demosaic::test {
namespace {

// A row ties three views of one algorithm together: the method selects the direct kernel run and
// the expected behaviour, the index selects the registered object, and the name is what that
// object must report. If method and index disagreed, an algorithm would be compared with another
// method's kernel.
struct AlgorithmCase {
    Method method;
    std::size_t registryIndex;
    const char* name;
};

// The registry indices have gaps (0 to 2, 9 to 11, 20, 23), so a row's place in this table says
// nothing about its slot. When registry entries move, the indices here and in
// MinimumsAndCropUnderflow must move with them.
constexpr AlgorithmCase kAlgorithms[] = {
    {Method::Bilinear, 0, "SimpleDemosaicBilinear"},   {Method::HQLinear, 1, "SimpleDemosaicHQLinear"},
    {Method::PixelGroup, 2, "SimpleDemosaicPixelGroup"}, {Method::QrtBilinear, 9, "qrtdemosaicbilinear"},
    {Method::QrtHQLinear, 10, "qrtdemosaichqlinear"},   {Method::QrtRawColor, 11, "qrtdemosaicrawcolor"},
    {Method::Colorized, 20, "SimpleDemosaicColorized"}, {Method::OpenCV, 23, "SimpleDemosaicOpenCV"},
};

// The caller owns the new object, so settings changed by one test, such as the SSE switch, do not
// reach another.
std::unique_ptr<IAlgorithm> Make(const AlgorithmCase& c) { return AlgorithmRegistry()[c.registryIndex].factory(nullptr); }

// A demosaic parameter object holding any 32-bit mode, written to its register as an
// application's port access would (the node's limits do not apply there).
std::unique_ptr<IParams> DemosaicParams(std::uint32_t mode) {
    std::unique_ptr<IParams> params = CreateParamsOfClass(class_names::kDemosaicParams);
    auto* demosaic = dynamic_cast<CDemosaicParams*>(params.get());
    // A non-fatal check, because gtest's ASSERT macros return without a value and cannot be used
    // in a function that returns one. The guard below keeps a failed cast from being dereferenced.
    EXPECT_NE(nullptr, demosaic) << "is LUMIVEX_GENICAM_ROOT_V3_0 set?";
    if (demosaic != nullptr) demosaic->Write(&mode, 1, 4);
    return params;
}

std::uint32_t BayerType(BayerOrder order, unsigned bits) {
    // Both tables are indexed by the numeric value of the order, so their entries must follow the
    // enum's values: GR, RG, GB, BG. Any bit count other than 8 selects the 16-bit table.
    static const std::uint32_t k8[] = {pfnc::BayerGR8, pfnc::BayerRG8, pfnc::BayerGB8, pfnc::BayerBG8};
    static const std::uint32_t k16[] = {pfnc::BayerGR16, pfnc::BayerRG16, pfnc::BayerGB16, pfnc::BayerBG16};
    return (bits == 8 ? k8 : k16)[static_cast<int>(order)];
}

// A bitmap holding the mosaic, with padding bytes at the end of each row.
std::unique_ptr<CImageBitmap> BitmapOf(const Mosaic& m, unsigned bits, std::uint32_t paddingX) {
    auto b = std::make_unique<CImageBitmap>();
    // Sizing comes first, since the loop below writes through the row pointers of the resized
    // bitmap.
    EXPECT_TRUE(b->Resize(BayerType(m.order, bits), m.width, m.height, paddingX, 0));
    for (std::uint32_t y = 0; y < m.height; ++y)
        for (std::uint32_t x = 0; x < m.width; ++x) {
            // Each row's start is asked from the bitmap, which steps over the padding. Within a
            // row, sample 5 begins at byte 5 for 8 bits and at byte 10 for 16 bits.
            std::uint8_t* p = b->GetRawData(y) + std::size_t(x) * (bits / 8);
            if (bits == 8) {
                *p = static_cast<std::uint8_t>(m.At(x, y));
            } else {
                const auto v = static_cast<std::uint16_t>(m.At(x, y));
                // Copied bytewise because odd padding, such as the 3 bytes used below, can put a
                // 16-bit sample at an odd address.
                std::memcpy(p, &v, 2);
            }
        }
    return b;
}

// The bitmap's pixels in the kernels' layout, to compare with a kernel run.
std::vector<std::uint8_t> PixelBytes(IImageBitmap& b, std::size_t rowBytes) {
    // Only the first rowBytes of each row are kept, so images with different padding compare equal
    // when their pixels do. The caller must pass no more than a row really holds.
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t y = 0; y < b.GetHeight(); ++y)
        bytes.insert(bytes.end(), b.GetRawData(y), b.GetRawData(y) + rowBytes);
    return bytes;
}

std::vector<std::uint8_t> PixelBytes(const TargetImage& t) {
    std::vector<std::uint8_t> bytes;
    // Four, three or six bytes per pixel by layout; a 19 pixel wide 16-bit RGB row gives 114
    // bytes. The stride is left out, as in the bitmap overload, so the two results can be compared
    // directly.
    const std::size_t rowBytes = std::size_t(t.view().width) * (t.layout() == OutputLayout::Bgra8 ? 4 : t.layout() == OutputLayout::Rgb8 ? 3 : 6);
    for (std::uint32_t y = 0; y < t.view().height; ++y) bytes.insert(bytes.end(), t.view().Row(y), t.view().Row(y) + rowBytes);
    return bytes;
}

std::uint32_t PixelTypeOf(OutputLayout l) {
    return l == OutputLayout::Bgra8 ? pfnc::BGRa8 : l == OutputLayout::Rgb8 ? pfnc::RGB8 : pfnc::RGB16;
}

// An image object's view: its geometry is fixed, so every Resize is refused.
class FixedBitmap final : public IImageBitmap {
public:
    // One byte per pixel, matching the Mono8 type reported below, and all set to 0x77 so that a
    // test can find a changed byte.
    FixedBitmap(std::uint32_t w, std::uint32_t h) : w_(w), h_(h), bytes_(std::size_t(w) * h, 0x77) {}
    // Rows past the last give null instead of a pointer beyond the buffer.
    std::uint8_t* GetRawData(std::uint32_t line) override { return line < h_ ? bytes_.data() + std::size_t(line) * w_ : nullptr; }
    const std::uint8_t* GetRawData(std::uint32_t line) const override { return line < h_ ? bytes_.data() + std::size_t(line) * w_ : nullptr; }
    std::uint32_t GetRawDataSize() const override { return static_cast<std::uint32_t>(bytes_.size()); }
    std::uint32_t GetLineSize() const override { return w_; }
    bool GetSize(std::uint32_t* w, std::uint32_t* h) const override { *w = w_; *h = h_; return true; }
    std::uint32_t GetWidth() const override { return w_; }
    std::uint32_t GetHeight() const override { return h_; }
    bool GetPadding(std::uint32_t* x, std::uint32_t* y) const override { *x = *y = 0; return true; }
    std::uint32_t GetPaddingX() const override { return 0; }
    std::uint32_t GetPaddingY() const override { return 0; }
    bool GetPixelType(std::uint32_t* t) const override { *t = pfnc::Mono8; return true; }
    bool Resize(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
    void Reset() override {}
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::uint32_t w_, h_;
    std::vector<std::uint8_t> bytes_;
};

// Gtest builds a new fixture for each test and each table row, so every test body starts with a
// freshly made algorithm. GetParam() is already valid while the members are initialized.
class DemosaicAlgorithmTest : public ::testing::TestWithParam<AlgorithmCase> {
protected:
    std::unique_ptr<IAlgorithm> algorithm_ = Make(GetParam());
    Method method() const { return GetParam().method; }
    // Several expectations turn on this: the QRT methods copy 16-bit mosaics instead of
    // interpolating them, and they take images too small for the others.
    bool qrt() const { return IsQrtMethod(method()); }
    static std::unique_ptr<IParams> ParamsFor(std::uint32_t mode) { return DemosaicParams(mode); }
};

TEST_P(DemosaicAlgorithmTest, RegisteredWithItsNameAndClass) {
    EXPECT_EQ(GetParam().name, algorithm_->GetName());
    EXPECT_EQ(4U, algorithm_->GetClass());
    EXPECT_NE(nullptr, dynamic_cast<CDemosaicAlgorithm*>(algorithm_.get()));
    EXPECT_TRUE(algorithm_->IsUsingSSE());
    IParams* params = nullptr;
    ASSERT_TRUE(algorithm_->CreateParams(&params));
    // Starts at a value other than the expected 0, so a read that reports success without storing
    // anything is noticed.
    std::int64_t mode = -1;
    EXPECT_NE(nullptr, dynamic_cast<CDemosaicParams*>(params));
    EXPECT_TRUE(params->GetIntegerNodeValue("BorderType", mode));
    EXPECT_EQ(0, mode);
    EXPECT_TRUE(params->SetIntegerNodeValue("BorderType", 2));
    EXPECT_EQ(2U, dynamic_cast<CDemosaicParams*>(params)->BorderType());
    // The QRT crop mode (258) and every other u32 reach the algorithm unchanged.
    std::int64_t max = 0;
    EXPECT_TRUE(params->GetIntegerNodeMax("BorderType", max));
    // 4294967295 does not fit a signed 32-bit integer, which is why the node's limit is read into
    // 64 bits.
    EXPECT_EQ(0xFFFFFFFF, max);
    // 258 is 0x102. Cutting it to eight bits would give 2, the plain crop mode, so reading back
    // 258 proves that the upper bits survive.
    EXPECT_TRUE(params->SetIntegerNodeValue("BorderType", 258));
    EXPECT_EQ(258U, dynamic_cast<CDemosaicParams*>(params)->BorderType());
    // CreateParams handed out a raw pointer, which goes back to the algorithm that made it.
    // Returning null is accepted as well.
    EXPECT_TRUE(algorithm_->DestroyParams(params));
    EXPECT_TRUE(algorithm_->DestroyParams(nullptr));
}

// Every Bayer type, every mode, padded source rows, SSE on and off: the destination gets
// the output type and size and exactly the kernel's pixels.
TEST_P(DemosaicAlgorithmTest, BitmapsGiveTheKernelsImage) {
    // The fixed seed repeats the same mosaics on every run with a given standard library, so a
    // failing combination can be reproduced.
    std::mt19937 rng(21);
    for (unsigned bits : {8U, 16U})
        for (BayerOrder order : kOrders)
            for (std::uint32_t mode : {0U, 1U, 2U, 3U, 7U, 258U})
                for (bool sse : {true, false}) {
                    SCOPED_TRACE(Describe(method(), order, bits, mode, 19, 12) + (sse ? " sse" : ""));
                    // Drawn anew for each combination, so the SSE and non-SSE runs see different
                    // samples. They are not compared with each other; each is checked against a
                    // kernel run on its own mosaic with the same switch.
                    const Mosaic m = RandomMosaic(19, 12, order, bits, rng);
                    auto source = BitmapOf(m, bits, 3);
                    CImageBitmap destination;
                    auto params = ParamsFor(mode);
                    algorithm_->SetUsingSSE(sse);
                    ASSERT_TRUE(algorithm_->Execute(source.get(), &destination, params.get(), nullptr));
                    // There is no kernel image to compare with here, so the test expects the
                    // source type and pixels and moves on. A row is 19 samples of 2 bytes, hence
                    // 38.
                    if (qrt() && bits == 16) {  // not a QRT type: copied whole
                        std::uint32_t type = 0;
                        destination.GetPixelType(&type);
                        EXPECT_EQ(BayerType(order, 16), type);
                        EXPECT_EQ(PixelBytes(*source, 38), PixelBytes(destination, 38));
                        continue;
                    }
                    KernelRun run = RunKernel(method(), m, bits, mode, sse);
                    // Must stay fatal and come before the target is read below.
                    ASSERT_TRUE(run.ok);
                    std::uint32_t type = 0;
                    destination.GetPixelType(&type);
                    EXPECT_EQ(PixelTypeOf(run.target->layout()), type);
                    EXPECT_EQ(run.target->view().width, destination.GetWidth());
                    EXPECT_EQ(run.target->view().height, destination.GetHeight());
                    const std::vector<std::uint8_t> want = PixelBytes(*run.target);
                    // The wanted bytes are packed without padding, so dividing by the height gives
                    // the row length exactly. For 8-bit Bilinear in mode 2 the crop leaves 17x10
                    // pixels of 4 bytes: 680 / 10 = 68.
                    EXPECT_EQ(want, PixelBytes(destination, want.size() / run.target->view().height));
                }
}

TEST_P(DemosaicAlgorithmTest, ParametersOfAnotherClassAreRefusedWithoutWriting) {
    std::mt19937 rng(22);
    auto source = BitmapOf(RandomMosaic(9, 9, BayerOrder::RG, 8, rng), 8, 0);
    CImageBitmap destination;
    ASSERT_TRUE(destination.Resize(pfnc::Mono8, 2, 2, 0, 0));
    // The 2x2 size and this mark are the state that a refused call must leave behind; both are
    // checked at the end.
    destination.GetRawData(0)[0] = 42;
    std::unique_ptr<IParams> other = CreateParamsOfClass(class_names::kSimpleGammaParams);
    ASSERT_NE(nullptr, other);
    if (method() == Method::QrtRawColor) {  // never looks at its parameters
        EXPECT_TRUE(algorithm_->Execute(source.get(), &destination, other.get(), nullptr));
        return;
    }
    EXPECT_FALSE(algorithm_->Execute(source.get(), &destination, other.get(), nullptr));
    EXPECT_EQ(2U, destination.GetWidth());
    EXPECT_EQ(42, destination.GetRawData(0)[0]);
}

// The two interpolating QRT methods need a parameter object, while the others treat null as border
// mode 0. That equality is checked by running the same source both ways.
TEST_P(DemosaicAlgorithmTest, NullParameters) {
    std::mt19937 rng(23);
    const Mosaic m = RandomMosaic(9, 9, BayerOrder::GB, 8, rng);
    auto source = BitmapOf(m, 8, 0);
    CImageBitmap withNull, withMode0;
    auto mode0 = ParamsFor(0);
    const bool needsParams = method() == Method::QrtBilinear || method() == Method::QrtHQLinear;
    EXPECT_EQ(!needsParams, algorithm_->Execute(source.get(), &withNull, nullptr, nullptr));
    ASSERT_TRUE(algorithm_->Execute(source.get(), &withMode0, mode0.get(), nullptr));
    if (!needsParams) {
        EXPECT_EQ(PixelBytes(withNull, 36), PixelBytes(withMode0, 36));
    }
    // The QRT classes refuse null parameters whatever the pixel type.
    CImageBitmap mono, copy;
    // At 9x9 the bitmap meets every method's minimum size, of which the largest is 7, so the
    // result depends on the missing parameters alone.
    ASSERT_TRUE(mono.Resize(pfnc::Mono8, 9, 9, 0, 0));
    EXPECT_EQ(!needsParams, algorithm_->Execute(&mono, &copy, nullptr, nullptr));
}

TEST_P(DemosaicAlgorithmTest, OtherPixelTypesAreCopied) {
    CImageBitmap mono, copy;
    ASSERT_TRUE(mono.Resize(pfnc::Mono8, 9, 7, 2, 0));
    // The values x * 7 + y run from 0 to 62 and no two pixels share one, because y stays below 7.
    // A shifted or swapped pixel therefore shows up.
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 0; x < 9; ++x) mono.GetRawData(y)[x] = static_cast<std::uint8_t>(x * 7 + y);
    auto params = ParamsFor(0);
    ASSERT_TRUE(algorithm_->Execute(&mono, &copy, params.get(), nullptr));
    std::uint32_t type = 0;
    copy.GetPixelType(&type);
    EXPECT_EQ(pfnc::Mono8, type);
    EXPECT_EQ(PixelBytes(mono, 9), PixelBytes(copy, 9));
    // Too small for the Simple family: refused before the type is looked at.
    CImageBitmap tiny, out;
    ASSERT_TRUE(tiny.Resize(pfnc::Mono8, 2, 2, 0, 0));
    // The family itself is the expected result: in mode 0 the QRT methods accept 2x2 and copy it,
    // while the others need at least 3 in each direction.
    EXPECT_EQ(qrt(), algorithm_->Execute(&tiny, &out, params.get(), nullptr));
}

// A destination that cannot take the output geometry (a received image object) is not
// written, however large its buffer.
TEST_P(DemosaicAlgorithmTest, DestinationThatRefusesResizeIsNotWritten) {
    std::mt19937 rng(24);
    auto source = BitmapOf(RandomMosaic(16, 16, BayerOrder::GR, 8, rng), 8, 0);
    // Width and height equal the uncropped output's, so what this destination cannot take is the
    // pixel type. Execute has to heed the refused Resize before it writes any pixel.
    FixedBitmap destination(16, 16);
    auto params = ParamsFor(0);
    EXPECT_FALSE(algorithm_->Execute(source.get(), &destination, params.get(), nullptr));
    for (std::uint8_t b : destination.bytes()) ASSERT_EQ(0x77, b);
}

TEST_P(DemosaicAlgorithmTest, MissingOrEmptyBitmapsAreRefused) {
    std::mt19937 rng(25);
    auto source = BitmapOf(RandomMosaic(9, 9, BayerOrder::GR, 8, rng), 8, 0);
    // The empty bitmap is a real object that was never resized, which is a different case from a
    // null pointer.
    CImageBitmap destination, empty;
    auto params = ParamsFor(0);
    EXPECT_FALSE(algorithm_->Execute(nullptr, &destination, params.get(), nullptr));
    EXPECT_FALSE(algorithm_->Execute(source.get(), nullptr, params.get(), nullptr));
    EXPECT_FALSE(algorithm_->Execute(&empty, &destination, params.get(), nullptr));
}

TEST_P(DemosaicAlgorithmTest, SourceThatIsTheDestination) {
    std::mt19937 rng(26);
    const Mosaic m = RandomMosaic(12, 10, BayerOrder::BG, 8, rng);
    // The output takes at least 3 bytes per pixel where the mosaic has 1, so the bitmap must be
    // resized while it is also the source. The samples have to outlive that resize. Both bitmaps
    // come from the same mosaic, so the separate run gives the expected image.
    auto inPlace = BitmapOf(m, 8, 0);
    auto source = BitmapOf(m, 8, 0);
    CImageBitmap separate;
    auto params = ParamsFor(0);
    ASSERT_TRUE(algorithm_->Execute(source.get(), &separate, params.get(), nullptr));
    ASSERT_TRUE(algorithm_->Execute(inPlace.get(), inPlace.get(), params.get(), nullptr));
    EXPECT_EQ(PixelBytes(separate, separate.GetLineSize()), PixelBytes(*inPlace, inPlace->GetLineSize()));
}

// Runs every TEST_P above once per table row. The generated suffixes must be unique and made of
// identifier characters, which the words from MethodName are.
INSTANTIATE_TEST_SUITE_P(Registered, DemosaicAlgorithmTest, ::testing::ValuesIn(kAlgorithms),
                         [](const auto& info) { return std::string(MethodName(info.param.method)); });

// Sizes at the edge of each method's minimum, through the algorithms.
TEST(DemosaicAlgorithmSizes, MinimumsAndCropUnderflow) {
    // The output size is compared only when ok is true; refused rows carry zeros there.
    struct Case {
        std::size_t index;
        std::uint32_t w, h;
        std::uint32_t mode;
        bool ok;
        std::uint32_t outW, outH;
    };
    // A crop removes the border on both sides: OpenCV at 10x8 loses 2 per side and gives 6x4.
    // HQLinear at 4x9 would be left with width 4 - 4 = 0 and is refused. OpenCV at 6x6 is refused
    // although 2x2 would remain, since its cropping minimum is 7. Mode 258 crops for QRT, so 9x4
    // fails on its height. Colorized ignores the crop and keeps 10x8.
    const Case cases[] = {
        {0, 2, 5, 0, false, 0, 0}, {0, 3, 3, 2, true, 1, 1},  {1, 4, 9, 0, true, 4, 9},   {1, 4, 9, 2, false, 0, 0},
        {1, 7, 7, 2, true, 3, 3},  {2, 6, 20, 0, false, 0, 0}, {2, 7, 7, 2, true, 1, 1},  {23, 10, 8, 2, true, 6, 4},
        {23, 4, 8, 2, false, 0, 0}, {23, 6, 6, 2, false, 0, 0}, {9, 10, 6, 2, true, 8, 4}, {10, 10, 6, 2, true, 6, 2},
        {9, 2, 9, 2, false, 0, 0},  {10, 9, 4, 258, false, 0, 0}, {10, 1, 9, 0, true, 1, 9}, {11, 1, 1, 2, true, 1, 1},
        {20, 10, 8, 2, true, 10, 8},
    };
    std::mt19937 rng(27);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " mode " +
                     std::to_string(c.mode));
        auto algorithm = AlgorithmRegistry()[c.index].factory(nullptr);
        auto source = BitmapOf(RandomMosaic(c.w, c.h, BayerOrder::GR, 8, rng), 8, 0);
        CImageBitmap destination;
        auto params = DemosaicParams(c.mode);
        ASSERT_EQ(c.ok, algorithm->Execute(source.get(), &destination, params.get(), nullptr));
        if (!c.ok) {
            // A refusal must come before the destination is sized, so the new bitmap still holds
            // no bytes.
            EXPECT_EQ(0U, destination.GetRawDataSize());
            continue;
        }
        EXPECT_EQ(c.outW, destination.GetWidth());
        EXPECT_EQ(c.outH, destination.GetHeight());
    }
}

}  // namespace
}  // namespace lmvx::demosaic::test
