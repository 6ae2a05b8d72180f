// Window output: an image drawn into a device context through a toolkit
// image (rows of R, G, B bytes) and bitmap.
#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/thread.h>

#include <climits>

#include "base/ixaimage.h"

namespace {

// Images are handed to the toolkit in bands of at most this many pixels.
constexpr int64_t kBandPixels = int64_t{1} << 22;

// Rows of formats 20 (B, G, R), 21 and 22 (B, G, R, x) to R, G, B.
void PackRows(const uint8_t* src, int32_t stride, int bytesPerPixel, int32_t width, int32_t rows,
              uint8_t* rgb) {
    for (int32_t r = 0; r < rows; ++r, src += stride) {
        const uint8_t* s = src;
        for (int32_t c = 0; c < width; ++c, s += bytesPerPixel, rgb += 3) {
            rgb[0] = s[2];
            rgb[1] = s[1];
            rgb[2] = s[0];
        }
    }
}

}  // namespace

void IxaImage::DrawToDC(wxDC& dc, int32_t x, int32_t y) const {
    wxCHECK_RET(wxIsMainThread(), "images are drawn into windows on the main thread only");
    if (!HasPixels() || int64_t{m_width} * 3 > INT_MAX) return;

    int bytesPerPixel = 0;
    if (m_format.IsEqual(PixelFormat::FromCode(20)))
        bytesPerPixel = 3;
    else if (m_format.IsEqual(PixelFormat::FromCode(21)) || m_format.IsEqual(PixelFormat::FromCode(22)))
        bytesPerPixel = 4;

    const int64_t bandRows = kBandPixels / m_width > 0 ? kBandPixels / m_width : 1;
    wxImage band;
    for (int64_t top = 0; top < m_height; top += bandRows) {
        const int64_t ty = int64_t{y} + top;
        if (ty > INT_MAX) break;
        const auto rows = static_cast<int32_t>(top + bandRows <= m_height ? bandRows : m_height - top);
        if (!band.IsOk() || band.GetHeight() != rows) {
            band.Create(m_width, rows, false);
            if (!band.IsOk()) return;
        }
        uint8_t* rgb = band.GetData();
        if (bytesPerPixel) {
            PackRows(GetPixelAddress(0, static_cast<int32_t>(top)), m_stride, bytesPerPixel, m_width, rows,
                     rgb);
        } else {
            // Every other format through a blit into the band's bytes, which
            // have the layout of format 19.
            IxaImage target(rgb, m_width, rows, PixelFormat::FromCode(19), m_width * 3);
            Blit(IntRect(0, static_cast<int32_t>(top), m_width, rows), target, 0, 0, 0);
        }
        const wxBitmap bitmap(band);
        if (!bitmap.IsOk()) return;
        dc.DrawBitmap(bitmap, x, static_cast<int32_t>(ty), false);
    }
}
