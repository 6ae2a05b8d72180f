/*
 * Checks that the scaler gives the same output through the filter manager, at several thread
 * counts and row budgets, as it does from a direct reference run. RunThroughManager copies the
 * scaling parameters from an XlHost into a newly loaded filter description and runs it into a
 * RowOrderOutput. That output counts rows and flags any row written out of order or not spanning
 * the full width. MaxDifference then compares the result with the reference sample by sample.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "common/gfxlibinterface/filtermanager.h"
#include "tests/common/test_doubles.h"
#include "tests/libs/gfxlib/xlscaler_support.h"

using testdoubles::TestJob;
using namespace xltest;

namespace {

// Whole rows, each once, strictly in order.
class RowOrderOutput : public ImageAccessor {
public:
    // SetFormat gives the accessor the image's own pixel format, so the bytes per pixel used in
    // WriteRow match the image rows it copies into.
    RowOrderOutput(int32_t width, int32_t height, const PixelFormat& format) : image(width, height, format) {
        SetFormat(format);
    }
    int32_t GetWidth() const override { return image.GetWidth(); }
    int32_t GetHeight() const override { return image.GetHeight(); }
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
    void WriteRow(int32_t x, int32_t y, int32_t width, const void* source, const void*) override {
        // A row is an error unless it starts at x 0, spans the whole width and has an index equal
        // to the number of rows already written, so rows must arrive as 0, 1, 2 and so on.
        if (x != 0 || width != GetWidth() || y != rows.load()) ++errors;
        // Rows outside the image are still counted but not copied, so a wrong total shows them
        // without any write past the image.
        if (y >= 0 && y < GetHeight())
            std::memcpy(image.GetPixelAddress(0, y), source,
                        static_cast<size_t>(width) * GetFormat().GetBytesPerPixel());
        rows.fetch_add(1);
    }
    IxaImage image;
    std::atomic<int32_t> rows{0}, errors{0};
};

// The scaler through the manager (scale factor sx x sy, the host's tuning).
void RunThroughManager(XlHost& params, int32_t threads, int64_t rowBudget, RowOrderOutput& out) {
    TestJob job(false);
    apFilterManager manager(job.GetGfxLibrary(), &job);
    FilterHost host(&manager, &params.input);
    apGfxLibrary::LoadDescription(job.GetGfxLibrary(), &host, kGfxXlScaler);
    FilterParams* p = host.GetParams();
    const FilterParams* q = params.GetParams();
    // Each name is looked up on both sides with Find, and its value is read from the XlHost
    // parameters and set on the manager's host.
    for (const char* name : {"sourceX", "sourceY", "sourceWidth", "sourceHeight", "sharpness", "edgeBoost",
                             "detailBoost"})
        p->SetReal(p->Find(name), q->GetReal(q->Find(name)));
    for (const char* name : {"destX", "destY", "destWidth", "destHeight", "skinFilter"})
        p->SetInt(p->Find(name), q->GetInt(q->Find(name)));
    manager.SetThreadCount(threads);
    manager.SetRowBudget(rowBudget);
    manager.SetWholeHeightBuffering(false);
    // ASSERT_TRUE in a void helper returns only from this function, so the caller's row and
    // difference checks still run after a failed Run.
    ASSERT_TRUE(manager.Run(kGfxXlScaler, &out, IntRect(0, 0, out.GetWidth(), out.GetHeight())));
}

int32_t MaxDifference(const IxaImage& a, const IxaImage& b) {
    int32_t worst = 0;
    // n is the count of 16-bit samples per row: width times bytes per pixel, halved. Both images
    // are walked with a's width and height.
    const int32_t n = a.GetWidth() * a.GetFormat().GetBytesPerPixel() / 2;
    for (int32_t y = 0; y < a.GetHeight(); ++y) {
        const auto* p = reinterpret_cast<const uint16_t*>(a.GetPixelAddress(0, y));
        const auto* q = reinterpret_cast<const uint16_t*>(b.GetPixelAddress(0, y));
        for (int32_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
    }
    return worst;
}

TEST(XlScalerRunTest, ThreadsAndPartitions) {
    for (int32_t factor : {2, 4, 3}) {
        XlHost source(41, 29, PixelFormat::FromCode(25));
        FillPattern(source.image);
        source.Scale(41 * factor, 29 * factor, 1.2, 0.4, 0.3);
        const auto reference = RunXl(source, true);
        for (int32_t threads : {1, 2, 3, 8})
            for (int64_t budget : {int64_t{3} * 41 * factor * 6, int64_t{1} << 28}) {
                SCOPED_TRACE(testing::Message() << factor << "x, " << threads << " threads, budget " << budget);
                RowOrderOutput out(41 * factor, 29 * factor, PixelFormat::FromCode(25));
                RunThroughManager(source, threads, budget, out);
                EXPECT_EQ(out.rows.load(), 29 * factor);
                EXPECT_EQ(out.errors.load(), 0);
                const int32_t diff = MaxDifference(*reference, out.image);
                // At 3x positions are inexact and computed per part: a weight
                // can move by 1/128 of a full-range step.
                if (factor == 3)
                    EXPECT_LE(diff, 1024);
                else
                    EXPECT_EQ(diff, 0);
            }
    }
}

// With sourceHeight 0 the source area is empty, yet every one of the 30 output rows must still be
// written in order.
TEST(XlScalerRunTest, DegenerateSourceCommitsEveryRow) {
    XlHost source(20, 10, PixelFormat::FromCode(25));
    source.Scale(60, 30);
    source.Set("sourceHeight", 0);
    for (int32_t threads : {1, 3}) {
        RowOrderOutput out(60, 30, PixelFormat::FromCode(25));
        RunThroughManager(source, threads, int64_t{1} << 28, out);
        EXPECT_EQ(out.rows.load(), 30);
        EXPECT_EQ(out.errors.load(), 0);
    }
}

}  // namespace
