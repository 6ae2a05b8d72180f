// Generated source images for the benchmarks that read through the source
// image: the file the generated-image codec decodes, and a main that cleans
// up after the benchmarks ran.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "formats/codec.h"
#include "src/cache/imagecache.h"

// A file that begins with "SYNTH", made once per run.
inline const std::string& SynthSourceFile() {
    static const std::string path = [] {
        char name[] = "/tmp/amplora-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            (void)!write(fd, "SYNTH", 5);
            close(fd);
        }
        return std::string(name);
    }();
    return path;
}

// Runs the benchmarks, then empties the caches, unregisters the codecs and
// removes the file.
inline int RunSynthSourceBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ResetSourceImageCaches();
    UnregisterFormatCodecs();
    std::remove(SynthSourceFile().c_str());
    return 0;
}
