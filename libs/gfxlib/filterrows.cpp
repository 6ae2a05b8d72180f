/*
 * Helpers for filters that work on 16-bit samples. PrepareInput switches the thread's input to its
 * own format at 16 bits per channel and reports that format, and UseFormat then applies it to the
 * output. WriteZeroRow gives a row something to commit, and ReadReal and ReadInt look parameters
 * up by name, giving 0 for absent names.
 */
#include "libs/gfxlib/filterrows.h"

#include <algorithm>
#include <cstring>

namespace gfx16 {

ImageAccessor* PrepareInput(GfxFilterHost* host, int32_t threadIndex, PixelFormat* format) {
    ImageAccessor* input = host->GetInput(0, threadIndex);
    *format = input ? input->GetFormat().WithBitsPerChannel(16) : PixelFormat();
    if (input && format->IsValid()) input->SetFormat(*format);
    return input;
}

void UseFormat(ImageAccessor* output, const PixelFormat& format) {
    if (format.IsValid() && output->GetFormat().IsDifferent(format)) output->SetFormat(format);
}

void WriteZeroRow(ImageAccessor* output, int32_t x, int32_t y, int32_t width, const void* client) {
    void* buffer = output->GetRowBuffer(x, y, width, client);
    if (!buffer) return;
    // A negative width clears no bytes, but the row is still committed.
    std::memset(buffer, 0, static_cast<size_t>(std::max(width, 0)) * output->GetFormat().GetBytesPerPixel());
    output->CommitRow(client);
}

double ReadReal(const FilterParams* params, const char* name, double scale) {
    const int32_t i = params->Find(name);
    return i >= 0 ? params->GetReal(i, scale) : 0.0;
}

int32_t ReadInt(const FilterParams* params, const char* name) {
    const int32_t i = params->Find(name);
    return i >= 0 ? params->GetInt(i) : 0;
}

}  // namespace gfx16
