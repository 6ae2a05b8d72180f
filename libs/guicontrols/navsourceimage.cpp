/*
 * Gives the base source its behaviour by forwarding each query and draw to the borrowed raster.
 * With no raster the sizes read 0, IsValid is false, the format falls back to the wanted one and
 * every draw does nothing.
 */
#include "libs/guicontrols/navsourceimage.h"

// The clone holds the same pointer, so both objects draw the same raster and deleting either
// leaves it alone.
hlNavSourceImage* hlNavSourceImage::Clone() const { return new hlNavSourceImage(m_image); }

// A raster of zero width counts as invalid; the height is not checked.
bool hlNavSourceImage::IsValid() const { return m_image != nullptr && m_image->GetWidth() != 0; }

int32_t hlNavSourceImage::GetWidth() const { return m_image ? m_image->GetWidth() : 0; }

int32_t hlNavSourceImage::GetHeight() const { return m_image ? m_image->GetHeight() : 0; }

PixelFormat hlNavSourceImage::GetPixelFormat(const PixelFormat& wanted) const {
    return m_image ? m_image->GetFormat() : wanted;
}

void hlNavSourceImage::CopyRect(const IntRect& sourceRect, IxaImage* target, int32_t x, int32_t y,
                                BlitFlags flags) {
    if (m_image && target) m_image->Blit(sourceRect, *target, x, y, flags);
}

void hlNavSourceImage::DrawScaledRect(const FloatRect& sourceRect, IxaImage* target, int32_t x, int32_t y,
                                      int32_t w, int32_t h, BlitFlags flags) {
    if (m_image && target) m_image->StretchBlit(sourceRect, *target, x, y, w, h, flags);
}

void hlNavSourceImage::DrawScaled(IxaImage* target, int32_t x, int32_t y, int32_t w, int32_t h,
                                  BlitFlags flags) {
    if (m_image && target) m_image->DrawScaledTo(*target, x, y, w, h, flags);
}

bool hlNavSourceImage::Prepare() { return true; }
