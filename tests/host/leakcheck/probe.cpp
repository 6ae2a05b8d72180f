// The leak check at exit, with the options the host's runs get, must survive
// a run-time-loaded module's thread-local block that begins 16 bytes into a
// page, and must still report a real leak (with --leak). GCC 12's runtime
// misreads the range of such a block, and its check crashed scanning it (see
// tests/host/CMakeLists.txt); here the block is put there on purpose.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kMisreadOffset = 16;
// The module's thread-local bytes: one pointer.
constexpr std::size_t kModuleBlock = sizeof(void*);

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: leakcheck-probe MODULE [--leak]\n");
        return 2;
    }
    const bool leak = argc > 2 && std::strcmp(argv[2], "--leak") == 0;
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "leakcheck-probe: %s\n", dlerror());
        return 2;
    }
    const auto hold = reinterpret_cast<void* (*)(std::size_t)>(dlsym(module, "ProbeHold"));
    const auto drop = reinterpret_cast<void (*)()>(dlsym(module, "ProbeDrop"));
    if (!hold || !drop) {
        std::fprintf(stderr, "leakcheck-probe: the module lacks its entry points\n");
        return 2;
    }
    // The allocator hands out chunks of one size in a row: take them until
    // the next one would start the block where the runtime misreads it.
    std::vector<void*> taken;
    taken.reserve(kPage);
    void* last = std::malloc(kModuleBlock);
    taken.push_back(last);
    while (taken.size() < kPage) {
        void* next = std::malloc(kModuleBlock);
        taken.push_back(next);
        const std::uintptr_t stride = reinterpret_cast<std::uintptr_t>(next) - reinterpret_cast<std::uintptr_t>(last);
        last = next;
        if ((reinterpret_cast<std::uintptr_t>(next) + stride) % kPage == kMisreadOffset) break;
    }
    void* block = hold(100);
    for (void* chunk : taken) std::free(chunk);
    if (reinterpret_cast<std::uintptr_t>(block) % kPage != kMisreadOffset) {
        std::printf("leakcheck-probe: the module's block landed at %p, not where it was meant to\n", block);
        return 3;
    }
    std::printf("module's block at %p\n", block);
    // On a thread of its own, so that no stale copy of the pointer on this
    // thread's stack keeps the dropped block reachable.
    if (leak) std::thread(drop).join();
    return 0;
}
