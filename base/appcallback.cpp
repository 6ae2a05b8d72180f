/*
 * Stores and returns the application's hook through one atomic pointer.
 */
#include "base/appcallback.h"

#include <atomic>

namespace {
std::atomic<AppCallback> g_appCallback{nullptr};
}

void SetAppCallback(AppCallback callback) { g_appCallback.store(callback); }

AppCallback GetAppCallback() { return g_appCallback.load(); }
