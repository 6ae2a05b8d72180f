// A module loaded at run time, as the plug-in is, with thread-local storage
// of its own: each thread's copy is a small block the C library allocates on
// the thread's first use.
#include <cstdlib>

namespace {

thread_local void* t_held = nullptr;
void* volatile g_dropped = nullptr;

}  // namespace

// Fills this thread's block, which is then the only way to the new memory,
// and answers where the block is (its one variable starts it).
extern "C" __attribute__((visibility("default"))) void* ProbeHold(std::size_t bytes) {
    t_held = std::malloc(bytes);
    return &t_held;
}

// A real leak: nothing refers to the block afterwards.
extern "C" __attribute__((visibility("default"))) void ProbeDrop() {
    g_dropped = std::malloc(48);
    g_dropped = nullptr;
}
