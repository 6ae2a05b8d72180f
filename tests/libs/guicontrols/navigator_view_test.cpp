// The navigator's view without a window: validity, the thumbnail fit, the
// coordinate spaces, the centre clamp, zoom limits, the navigation and preview
// images, drags, and the choice between a 1:1 copy and scaled drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/libs/guicontrols/test_navigator.h"

using navtest::FillPattern;
using navtest::kArgb32;
using navtest::kRgb24;
using navtest::Pattern;
using navtest::Rgb;
using navtest::TestNavigator;

namespace {

constexpr uint32_t kDark = 0xB8B8B8, kLight = 0xF0F0F0;

uint32_t CheckerAt(int32_t x, int32_t y) { return ((x & 8) ^ (y & 8)) ? kLight : kDark; }

// Every pixel of the rectangle (clipped to the image) is the checkerboard.
bool IsCheckerboard(const IxaImage& image, const IntRect& rect) {
    for (int32_t y = std::max(0, rect.y); y < std::min(image.GetHeight(), rect.y + rect.height); ++y)
        for (int32_t x = std::max(0, rect.x); x < std::min(image.GetWidth(), rect.x + rect.width); ++x)
            if (Rgb(image, x, y) != CheckerAt(x, y)) return false;
    return true;
}

using ViewFixture = navtest::NavigatorFixture;

}  // namespace

TEST(NavigatorViewTest, InvalidViewConvertsNothingAndShowsOnlyTheCheckerboard) {
    struct Case {
        const char* name;
        void (*breakView)(TestNavigator&);
    };
    const Case cases[] = {
        {"no source", [](TestNavigator& n) { n.SetImage(nullptr, true); }},
        {"cleared", [](TestNavigator& n) { n.ClearImage(); }},
        {"zero source width", [](TestNavigator& n) { n.SetSourceSize(0, 60); }},
        {"zero destination", [](TestNavigator& n) { n.SetDestSize(160, 0); }},
        {"zero preview", [](TestNavigator& n) {
             n.SetPreviewSize(40, 0);
             n.UpdateView(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IxaImage source(80, 60, kRgb24);
        FillPattern(source);
        TestNavigator nav;
        nav.threads = false;
        nav.SetNavigationSize(149, 100);
        nav.SetPreviewSize(40, 30);
        nav.SetSourceImage(&source, 160, 120, true, true);
        ASSERT_TRUE(nav.IsViewValid());
        ASSERT_EQ(nav.shownNav, &nav.m_navBoxImage);

        c.breakView(nav);
        EXPECT_FALSE(nav.IsViewValid());
        for (int from = 0; from <= 4; ++from) {
            const int to = (from + 1) % 5;
            const DoublePoint p = nav.ConvertPoint(DoublePoint(10, 10), from, to);
            EXPECT_EQ(p.x, -1);
            EXPECT_EQ(p.y, -1);
        }
        for (int space = 0; space <= 4; ++space) EXPECT_EQ(nav.GetVisibleRect(space), FloatRect(0, 0, 0, 0));
        EXPECT_EQ(nav.shownNav, &nav.m_navImage) << "no box";
        if (nav.m_previewImage.HasPixels()) {
            EXPECT_TRUE(IsCheckerboard(nav.m_previewImage, IntRect(0, 0, 40, 30)));
        }

        for (int tick = 0; tick < 30; ++tick) {
            nav.clock += 100;
            nav.OnTimerTick();
        }
        nav.StartRender();
        nav.RenderNow();
        EXPECT_EQ(nav.renderStarts, 0);
        EXPECT_FALSE(nav.IsRendering());
    }
}

TEST(NavigatorViewTest, ThumbnailFitsInUnsignedArithmetic) {
    struct Case {
        uint32_t sw, sh, nw, nh;
        IntRect thumb;
    };
    const Case cases[] = {
        {5000, 400, 149, 100, IntRect(0, 44, 149, 11)},
        {100, 50, 149, 100, IntRect(24, 25, 100, 50)},  // a smaller source keeps its size
        {100, 500, 149, 100, IntRect(64, 0, 20, 100)},   // too high: fitted to the height
        {149, 100, 149, 100, IntRect(0, 0, 149, 100)},
        // 900000 x 5000 needs more than 32 bits
        {1000000, 900000, 5000, 4600, IntRect(0, 50, 5000, 4500)},
        {0, 500, 149, 100, IntRect(0, 0, 0, 0)},
        {100, 500, 0, 100, IntRect(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " in " << c.nw << "x" << c.nh);
        TestNavigator nav;
        nav.thumbOnly = true;
        nav.SetNavigationSize(c.nw, c.nh);
        nav.SetSourceSize(c.sw, c.sh);
        EXPECT_EQ(nav.Thumb(), c.thumb);
        EXPECT_EQ(nav.lastThumb, c.thumb);
    }
}

TEST_F(ViewFixture, ConversionsBetweenTheFiveSpaces) {
    const DoublePoint d = nav.ConvertPoint(DoublePoint(200, 150), 4, 2);
    EXPECT_DOUBLE_EQ(d.x, 1000);
    EXPECT_DOUBLE_EQ(d.y, 500);
    EXPECT_EQ(nav.GetVisibleRect(2), FloatRect(800, 350, 400, 300));
    const FloatRect source = nav.GetVisibleRect(1);
    EXPECT_FLOAT_EQ(source.x, 400);
    EXPECT_FLOAT_EQ(source.width, 200);
    const FloatPoint centre = nav.GetCentre(4);
    EXPECT_FLOAT_EQ(centre.x, 200);
    EXPECT_FLOAT_EQ(centre.y, 150);
    // The half window is an integer half: 401 pixels put the centre at 200.
    nav.SetPreviewSize(401, 301);
    EXPECT_DOUBLE_EQ(nav.ConvertPoint(DoublePoint(200, 150), 4, 2).x, 1000);
    nav.SetPreviewSize(400, 300);

    EXPECT_EQ(RoundRect(nav.ConvertRect(FloatRect(800, 350, 400, 300), 2, 4)), IntRect(0, 0, 400, 300));

    // Round trips through every pair of spaces, also zoomed and off-centre.
    for (double zoom : {1.0, 2.5, 0.3}) {
        nav.SetZoom(zoom);
        nav.SetCentre(0.6, 0.45);
        for (int a = 0; a <= 4; ++a)
            for (int b = 0; b <= 4; ++b) {
                SCOPED_TRACE(testing::Message() << "zoom " << zoom << " " << a << " -> " << b);
                const DoublePoint p(a == 0 ? 0.37 : 123.25, a == 0 ? 0.81 : 71.5);
                const DoublePoint back = nav.ConvertPoint(nav.ConvertPoint(p, a, b), b, a);
                EXPECT_NEAR(back.x, p.x, 1e-9);
                EXPECT_NEAR(back.y, p.y, 1e-9);
            }
    }
}

TEST_F(ViewFixture, CentreIsClampedToTheImage) {
    nav.SetCentre(0, 1);
    FloatPoint c = nav.GetCentre(0);
    EXPECT_FLOAT_EQ(c.x, 0.1f);   // 200 / 2000
    EXPECT_FLOAT_EQ(c.y, 0.85f);  // 1 - 150 / 1000
    EXPECT_EQ(nav.GetVisibleRect(2), FloatRect(0, 700, 400, 300));

    // -1 keeps a coordinate.
    nav.SetCentre(-1, 0.5);
    c = nav.GetCentre(0);
    EXPECT_FLOAT_EQ(c.x, 0.1f);
    EXPECT_FLOAT_EQ(c.y, 0.5f);

    // At zoom 0.25 the destination is 500 x 250: it fits vertically only.
    nav.SetZoom(0.25);
    nav.SetCentre(0.1, 0.1);
    c = nav.GetCentre(0);
    EXPECT_FLOAT_EQ(c.x, 0.4f);  // 200 / 500
    EXPECT_FLOAT_EQ(c.y, 0.5f);
    // At zoom 0.1 it fits both ways: x stays 0.5 whatever is asked, and
    // dragging sideways in the preview does nothing.
    nav.SetZoom(0.1);
    nav.SetCentre(0.9, 0.2);
    EXPECT_FLOAT_EQ(nav.GetCentre(0).x, 0.5f);
    const int shown = nav.previewShown;
    nav.StartDrag(100, 100, true);
    nav.DragTo(180, 100);
    nav.EndDrag();
    EXPECT_FLOAT_EQ(nav.GetCentre(0).x, 0.5f);
    EXPECT_EQ(nav.previewShown, shown) << "an unchanged centre redraws nothing";
}

TEST_F(ViewFixture, ZoomLimits) {
    nav.SetZoom(0);
    EXPECT_DOUBLE_EQ(nav.GetZoom(), 0.00001);
    nav.SetZoom(1000000);
    EXPECT_DOUBLE_EQ(nav.GetZoom(), 100000);
    nav.SetZoom(-3);
    EXPECT_DOUBLE_EQ(nav.GetZoom(), 0.00001);
    nav.SetZoom(std::nan(""));
    EXPECT_DOUBLE_EQ(nav.GetZoom(), 0.00001);
}

TEST_F(ViewFixture, NavigationImageHasCheckerboardThumbnailAndBox) {
    // Thumbnail of 1000 x 500 in 149 x 100: 149 x 74 at (0, 13).
    EXPECT_EQ(nav.Thumb(), IntRect(0, 13, 149, 74));
    const IxaImage& image = nav.m_navImage;
    EXPECT_EQ(Rgb(image, 0, 0), kDark);
    EXPECT_EQ(Rgb(image, 8, 0), kLight);
    EXPECT_EQ(Rgb(image, 8, 8), kDark);
    EXPECT_EQ(Rgb(image, 7, 12), kLight);
    EXPECT_TRUE(IsCheckerboard(image, IntRect(0, 0, 149, 13)));
    EXPECT_TRUE(IsCheckerboard(image, IntRect(0, 87, 149, 13)));
    EXPECT_FALSE(IsCheckerboard(image, IntRect(0, 13, 149, 74)));

    // Zoom 8: the visible area is 50 destination pixels wide, under 4
    // navigation pixels; its box is 5 wide and 5 high.
    nav.SetZoom(8);
    const IntRect box = RoundRect(nav.GetVisibleRect(3));
    ASSERT_LT(box.width, 5);
    const IxaImage& boxed = nav.m_navBoxImage;
    EXPECT_EQ(nav.shownNav, &boxed);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Rgb(boxed, box.x + i, box.y), 0xFFFFFFu) << i;
        EXPECT_EQ(Rgb(boxed, box.x + i, box.y + 4), 0xFFFFFFu) << i;
        EXPECT_EQ(Rgb(boxed, box.x, box.y + i), 0xFFFFFFu) << i;
        EXPECT_EQ(Rgb(boxed, box.x + 4, box.y + i), 0xFFFFFFu) << i;
    }
    for (int i = -1; i <= 5; ++i) {
        EXPECT_EQ(Rgb(boxed, box.x + i, box.y - 1), 0u) << i;
        EXPECT_EQ(Rgb(boxed, box.x + i, box.y + 5), 0u) << i;
        EXPECT_EQ(Rgb(boxed, box.x - 1, box.y + i), 0u) << i;
        EXPECT_EQ(Rgb(boxed, box.x + 5, box.y + i), 0u) << i;
    }
    // Inside the box and away from it: the thumbnail as in the plain image.
    EXPECT_EQ(Rgb(boxed, box.x + 2, box.y + 2), Rgb(image, box.x + 2, box.y + 2));
    EXPECT_EQ(Rgb(boxed, 3, 3), Rgb(image, 3, 3));
}

TEST(NavigatorViewTest, TransparentSourceShowsTheCheckerboardThrough) {
    IxaImage source(40, 20, kArgb32);
    source.Fill(0x00000000);  // fully transparent
    for (int32_t x = 0; x < 40; ++x) source.SetPixelArgb32(x, 0, 0xFFFF0000);
    TestNavigator nav;
    nav.SetNavigationSize(60, 40);
    nav.SetPreviewSize(80, 60);
    nav.SetSourceImage(&source, -1, -1, true, true);
    EXPECT_EQ(nav.Thumb(), IntRect(10, 10, 40, 20));
    EXPECT_EQ(Rgb(nav.m_navImage, 12, 10), 0xFF0000u);
    EXPECT_TRUE(IsCheckerboard(nav.m_navImage, IntRect(10, 11, 40, 19)));
    EXPECT_TRUE(nav.GetRenderPixelFormat().Is(22));
    // The preview: checkerboard everywhere but where the opaque row lies.
    const IntRect window = RoundRect(nav.GetVisibleRect(4));
    EXPECT_EQ(window, IntRect(20, 20, 40, 20));
    EXPECT_EQ(Rgb(nav.m_previewImage, 25, 20), 0xFF0000u);
    EXPECT_TRUE(IsCheckerboard(nav.m_previewImage, IntRect(0, 21, 80, 39)));
}

TEST(NavigatorViewTest, RenderPixelFormatFollowsTheSourceAlpha) {
    IxaImage opaque(10, 10, PixelFormat::FromCode(10));
    TestNavigator nav;
    nav.SetSourceImage(&opaque, -1, -1, true, false);
    EXPECT_TRUE(nav.GetRenderPixelFormat().Is(10)) << "the source's own answer";

    nav.SetRenderPixelFormat(PixelFormat::FromCode(10));  // no alpha: stays 24-bit RGB
    EXPECT_TRUE(nav.m_renderImage.GetFormat().Is(20));
    nav.SetRenderPixelFormat(kArgb32);
    EXPECT_TRUE(nav.m_renderImage.GetFormat().Is(22));
    EXPECT_FALSE(nav.m_renderImage.HasPixels());
    nav.SetRenderPixelFormat(PixelFormat::FromCode(10));
    EXPECT_TRUE(nav.m_renderImage.GetFormat().Is(20));
}

TEST_F(ViewFixture, PreviewQuickDrawIsExactAtOneToOne) {
    // Destination the size of the source at zoom 1: the quick preview copies.
    nav.SetSourceImage(&source, 1000, 500, true, true);
    nav.SetCentre(0.3, 0.4);
    const FloatRect visible = nav.GetVisibleRect(1);
    ASSERT_EQ(visible, FloatRect(100, 50, 400, 300));
    for (int32_t y = 0; y < 300; y += 7)
        for (int32_t x = 0; x < 400; x += 5) ASSERT_EQ(Rgb(nav.m_previewImage, x, y), Pattern(100 + x, 50 + y));
}

namespace {

// Counts which drawing the navigator asks of its source.
class CountingSource : public hlNavSourceImage {
public:
    explicit CountingSource(IxaImage* image) : hlNavSourceImage(image) {}
    int copies = 0, scaled = 0;
    IntRect lastCopy;
    void CopyRect(const IntRect& r, IxaImage* target, int32_t x, int32_t y, BlitFlags flags) override {
        ++copies;
        lastCopy = r;
        hlNavSourceImage::CopyRect(r, target, x, y, flags);
    }
    void DrawScaledRect(const FloatRect& r, IxaImage* target, int32_t x, int32_t y, int32_t w, int32_t h,
                        BlitFlags flags) override {
        ++scaled;
        hlNavSourceImage::DrawScaledRect(r, target, x, y, w, h, flags);
    }
};

}  // namespace

TEST(NavigatorViewTest, DrawSourceScaledCopiesOnlyWithinTolerance) {
    IxaImage image(100, 100, kRgb24);
    FillPattern(image);
    IxaImage target(50, 50, kRgb24);
    struct Case {
        FloatRect source;
        bool copy;
    };
    const Case cases[] = {
        {FloatRect(10, 20, 30, 40), true},
        {FloatRect(10.0000005f, 20, 30, 40), true},
        {FloatRect(10.5f, 20, 30, 40), false},
        {FloatRect(10, 20, 30.001f, 40), false},
        {FloatRect(10, 20, 30, 20), false},
    };
    for (const Case& c : cases) {
        CountingSource source(&image);
        IxaImageNavigator::DrawSourceScaled(source, c.source, target, IntRect(5, 6, 30, 40), true);
        EXPECT_EQ(source.copies, c.copy ? 1 : 0) << c.source.x << " " << c.source.width;
        EXPECT_EQ(source.scaled, c.copy ? 0 : 1);
        if (c.copy) {
            EXPECT_EQ(source.lastCopy, IntRect(10, 20, 30, 40));
            EXPECT_EQ(Rgb(target, 5, 6), Pattern(10, 20));
            EXPECT_EQ(Rgb(target, 34, 45), Pattern(39, 59));
        }
    }
}

TEST_F(ViewFixture, DragsAndEnsureVisible) {
    nav.SetZoom(2);  // destination 4000 x 2000 on screen
    // Preview: the image follows the mouse.
    nav.StartDrag(200, 150, true);
    nav.DragTo(200, 150);  // no move yet
    EXPECT_FLOAT_EQ(nav.GetCentre(0).x, 0.5f);
    nav.DragTo(160, 110);
    EXPECT_FLOAT_EQ(nav.GetCentre(0).x, 0.51f);  // 0.5 + 40 / 4000
    EXPECT_FLOAT_EQ(nav.GetCentre(0).y, 0.52f);  // 0.5 + 40 / 2000
    nav.EndDrag();
    nav.DragTo(0, 0);
    EXPECT_FLOAT_EQ(nav.GetCentre(0).x, 0.51f) << "no drag after EndDrag";

    // Navigation window, a press outside the box centres the view there.
    const IntRect thumb = nav.Thumb();
    nav.StartDrag(thumb.x + thumb.width / 4, thumb.y + thumb.height / 2, false);
    EXPECT_NEAR(nav.GetCentre(0).x, (thumb.width / 4) / double(thumb.width), 1e-6);
    // Moving on drags absolutely.
    nav.DragTo(thumb.x + thumb.width * 3 / 4, thumb.y + thumb.height / 2);
    EXPECT_NEAR(nav.GetCentre(0).x, (thumb.width * 3 / 4) / double(thumb.width), 1e-6);
    nav.EndDrag();

    // A press inside the box drags relatively: the box follows the mouse.
    const FloatPoint before = nav.GetCentre(0);
    const IntRect box = RoundRect(nav.GetVisibleRect(3));
    nav.StartDrag(box.x + 1, box.y + 1, false);
    EXPECT_EQ(nav.GetCentre(0).x, before.x);
    nav.DragTo(box.x - 9, box.y + 1);
    EXPECT_NEAR(nav.GetCentre(0).x, before.x - 10.0 / thumb.width, 1e-6);
    nav.EndDrag();

    // EnsureVisible moves the least distance that shows the point.
    nav.SetCentre(0.5, 0.5);
    const FloatRect visible = nav.GetVisibleRect(2);  // (900, 425, 200, 150)
    nav.EnsureVisible(visible.x + visible.width + 30, 500, 2);
    EXPECT_NEAR(nav.GetVisibleRect(2).x, visible.x + 30, 1e-3);
    EXPECT_NEAR(nav.GetVisibleRect(2).y, visible.y, 1e-3);
    const int shown = nav.previewShown;
    nav.EnsureVisible(1000, 500, 2);  // inside: nothing
    EXPECT_EQ(nav.previewShown, shown);
    nav.EnsureVisible(100, 10, 2);
    EXPECT_NEAR(nav.GetVisibleRect(2).x, 100, 1e-3);
    EXPECT_NEAR(nav.GetVisibleRect(2).y, 10, 1e-3);
}

TEST_F(ViewFixture, DragIgnoresADragStartedWhileItRedraws) {
    nav.SetZoom(2);
    nav.StartDrag(200, 150, true);
    int nested = 0;
    nav.onShowPreview = [&] {
        ++nested;
        nav.DragTo(0, 0);
    };
    nav.DragTo(160, 150);
    nav.onShowPreview = nullptr;
    EXPECT_EQ(nested, 1);
    EXPECT_FLOAT_EQ(nav.GetCentre(0).x, 0.51f) << "the inner DragTo did nothing";
    EXPECT_FLOAT_EQ(nav.GetCentre(0).y, 0.5f);
}

namespace {

class UnpreparedSource : public hlNavSourceImage {
public:
    using hlNavSourceImage::hlNavSourceImage;
    hlNavSourceImage* Clone() const override { return new UnpreparedSource(m_image); }
    bool Prepare() override { return false; }
};

}  // namespace

TEST_F(ViewFixture, SourceThatCannotBePreparedShowsNoImage) {
    UnpreparedSource unprepared(&source);
    nav.SetSource(&unprepared, -1, -1, true, true);
    EXPECT_FALSE(nav.IsViewValid());
    uint32_t width = 1, height = 1;
    nav.GetSourceSize(&width, &height);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(nav.shownNav, &nav.m_navImage);
    EXPECT_TRUE(IsCheckerboard(nav.m_previewImage, IntRect(0, 0, 400, 300)));
}

namespace {

// Leaves a byte pattern in a freed block of the given size, where the next
// allocation of that size is likely to land.
void LeavePatternOnTheHeap(size_t bytes) {
    auto* block = new uint8_t[bytes];
    volatile uint8_t* bytesOut = block;  // not dropped as dead stores
    for (size_t i = 0; i < bytes; ++i) bytesOut[i] = static_cast<uint8_t>(i * 37 + 11);
    delete[] block;
}

}  // namespace

TEST_F(ViewFixture, PreviewResizedWhileTheSourceIsHeldShowsNoUndrawnPixel) {
    // A save holds the source while the window is resized (or laid out for the
    // first time): the new preview buffer is shown without the picture, so all
    // of it must be the empty fill.
    nav.HoldSource(true);
    for (const IntPoint size : {IntPoint(520, 390), IntPoint(300, 200)}) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        LeavePatternOnTheHeap(static_cast<size_t>(size.x) * size.y * 3);
        const int shown = nav.previewShown;
        nav.SetPreviewSize(static_cast<uint32_t>(size.x), static_cast<uint32_t>(size.y));
        EXPECT_GT(nav.previewShown, shown);
        ASSERT_EQ(nav.m_previewImage.GetWidth(), size.x);
        ASSERT_EQ(nav.m_previewImage.GetHeight(), size.y);
        EXPECT_TRUE(IsCheckerboard(nav.m_previewImage, IntRect(0, 0, size.x, size.y)));
    }

    // The end of the hold brings the picture back, as if there had been none.
    nav.HoldSource(false);
    TestNavigator never;
    never.SetNavigationSize(149, 100);
    never.SetPreviewSize(300, 200);
    never.SetSourceImage(&source, 2000, 1000, true, true);
    int32_t differing = 0;
    for (int32_t y = 0; y < 200; ++y)
        for (int32_t x = 0; x < 300; ++x)
            if (Rgb(nav.m_previewImage, x, y) != Rgb(never.m_previewImage, x, y)) ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(IsCheckerboard(nav.m_previewImage, IntRect(100, 50, 100, 100)));
}
