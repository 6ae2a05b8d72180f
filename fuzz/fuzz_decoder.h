// The shared body of the decoder targets: one input is read the way the
// program reads a file, through every road a reader offers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/codec.h"

// Start-up as the application does it, with only the target's codec registered.
void FuzzInitialize(FormatCodecFactory factory, const char* extension);
// Probe, descriptions at levels 1 and 2, rows in the reader's format, rows
// converted to 32-bit ARGB, random rows where the reader allows them.
int FuzzDecoder(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
