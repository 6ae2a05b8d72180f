// A bounded HTTPS GET: HTTPS only (redirects too), certificate and host name
// checked, time-outs, a cap on the reply's size; anything but a 2xx status
// counts as no answer. Blocks the calling thread.
#pragma once

#include <cstddef>
#include <string>

struct HttpsGetOptions {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 20000;
    size_t maxReplyBytes = 64 * 1024;
    // A certificate bundle to trust instead of the system's (empty: the system's).
    std::string caFile;
};

// The reply's body in `reply`; false (and an empty reply) when there is none.
bool HttpsGet(const std::string& url, std::string& reply, const HttpsGetOptions& options = {});
