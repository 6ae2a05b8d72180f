// The image a navigator shows, read through a small interface so that the
// navigator needs neither a document nor a file: the base class serves a
// borrowed in-memory raster, the application serves its transformed source.
#pragma once

#include <cstdint>

#include "base/geometry.h"
#include "base/ixaimage.h"
#include "base/pixelformat.h"

class hlNavSourceImage {
public:
    // Borrows the image (never deletes it); null shows nothing.
    explicit hlNavSourceImage(IxaImage* image = nullptr) : m_image(image) {}
    hlNavSourceImage(const hlNavSourceImage&) = delete;
    hlNavSourceImage& operator=(const hlNavSourceImage&) = delete;
    virtual ~hlNavSourceImage() = default;

    // A new object over the same image; the caller owns it.
    virtual hlNavSourceImage* Clone() const;
    virtual bool IsValid() const;
    virtual int32_t GetWidth() const;
    virtual int32_t GetHeight() const;
    // The format in which the image is drawn into a target of the wanted
    // format; the base answers the image's own format.
    virtual PixelFormat GetPixelFormat(const PixelFormat& wanted) const;
    // Copies a rectangle of source pixels to (x, y) of the target.
    virtual void CopyRect(const IntRect& sourceRect, IxaImage* target, int32_t x, int32_t y, BlitFlags flags);
    // Draws a rectangle of source pixels scaled into (x, y, w, h) of the target.
    virtual void DrawScaledRect(const FloatRect& sourceRect, IxaImage* target, int32_t x, int32_t y, int32_t w,
                                int32_t h, BlitFlags flags);
    // Draws the whole image scaled into (x, y, w, h) of the target.
    virtual void DrawScaled(IxaImage* target, int32_t x, int32_t y, int32_t w, int32_t h, BlitFlags flags);
    // Readies the image for drawing; false when it cannot be shown.
    virtual bool Prepare();

    // Copies the whole image to (x, y) of the target.
    void CopyAt(IxaImage* target, int32_t x, int32_t y, BlitFlags flags) {
        CopyRect(IntRect(0, 0, GetWidth(), GetHeight()), target, x, y, flags);
    }

protected:
    IxaImage* m_image;
};
