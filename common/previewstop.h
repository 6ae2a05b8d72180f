// The process-wide mark that the preview navigator is waiting for its render
// thread to end. The image edit commands refuse to run while it is set, since
// that wait lets events through and a second edit would change the image
// under a render that has not yet stopped.
#pragma once

#include <atomic>

inline std::atomic<bool> g_navigatorStopping{false};
