// The accessors a job puts in front of its resize method: the document's
// transformed source image on one side, the output encoder (a file, or an
// in-memory raster that can be read back) on the other. Both speak the
// image's working layout at 16 bits per channel and convert at the edges; a
// bottom-up encoder is served the source upside down, so its rows arrive in
// the order it writes them.
#pragma once

#include "base/imageaccessor.h"

class apImage;
class FormatEncoder;
class IxaImage;
class ResizeBase;

class ImageAccessorBase : public ImageAccessor {
public:
    explicit ImageAccessorBase(ResizeBase* job);

    // y is clamped into the image; columns outside it repeat the edge pixels.
    void ReadRow(int32_t x, int32_t y, int32_t n, void* out, const void* client) override;

    // n working-format pixels of a row from column x; rowStart is the row's
    // pixel 0, in rowFormat, rowWidth pixels wide.
    void ReadSpan(int32_t x, int32_t n, const uint8_t* rowStart, const PixelFormat& rowFormat,
                  int32_t rowWidth, uint8_t* out) const;
    // count pixels from pixel x of a row into the working format.
    void ConvertRowsTo16(int32_t x, int32_t count, const uint8_t* rowStart, const PixelFormat& rowFormat,
                         uint8_t* out) const;

    ResizeBase* GetJob() const { return m_job; }

protected:
    virtual void DoReadRow(int32_t x, int32_t y, int32_t n, uint8_t* out) = 0;
    bool IsBottomUp() const;

    ResizeBase* m_job;
    FormatEncoder* m_encoder;
};

class ImageAccessorSourceImage : public ImageAccessorBase {
public:
    explicit ImageAccessorSourceImage(ResizeBase* job);

    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void WriteRow(int32_t, int32_t, int32_t, const void*, const void*) override {}

protected:
    void DoReadRow(int32_t x, int32_t y, int32_t n, uint8_t* out) override;

private:
    apImage* m_image;
};

class ImageAccessorDestEncoder : public ImageAccessorBase {
public:
    // raster: read back by ReadRow; null for a file.
    ImageAccessorDestEncoder(ResizeBase* job, IxaImage* raster);

    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    // Converts the row into the job's line buffer and hands it to the
    // encoder; a refused row fails the job.
    void WriteRow(int32_t x, int32_t y, int32_t n, const void* row, const void* client) override;

    // count working-format pixels into outFormat.
    void ConvertRowsFrom16(int32_t count, const uint8_t* row16, uint8_t* out, const PixelFormat& outFormat) const;

    // Rows the encoder accepted.
    int32_t GetRowsWritten() const { return m_rowsWritten; }

protected:
    void DoReadRow(int32_t x, int32_t y, int32_t n, uint8_t* out) override;

private:
    IxaImage* m_raster;
    int32_t m_rowsWritten = 0;
};

class ImageAccessorDestSave : public ImageAccessorDestEncoder {
public:
    explicit ImageAccessorDestSave(ResizeBase* job) : ImageAccessorDestEncoder(job, nullptr) {}
    void ReadRow(int32_t, int32_t, int32_t, void*, const void*) override {}
};
