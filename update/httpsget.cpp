/*
 * Performs one blocking HTTPS GET with libcurl and reports only whether a 2xx body arrived.
 * Library setup runs once per process. Each call makes its own easy handle and applies every
 * option through a helper that gives up at the first refusal. The body streams into the caller's
 * string through a Sink that enforces the size cap, and on any library error or non-2xx status the
 * reply is cleared before false is returned.
 */
#include "update/httpsget.h"

#include <curl/curl.h>

#include <mutex>

namespace {

struct Sink {
    std::string* reply;
    size_t limit;
};

// Returning 0 instead of the chunk's size makes libcurl fail the transfer. For example, with a
// 65536-byte cap, 65000 bytes held and a 1000-byte chunk, the total of 66000 exceeds the cap and
// nothing is appended.
size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * count;
    if (sink->reply->size() + bytes > sink->limit) return 0;  // aborts the transfer
    sink->reply->append(data, bytes);
    return bytes;
}

// The result of the single curl_global_init call is kept, so a failed init is not retried and
// every later request fails.
bool GlobalInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

}  // namespace

bool HttpsGet(const std::string& url, std::string& reply, const HttpsGetOptions& options) {
    reply.clear();
    if (!GlobalInit()) return false;
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    Sink sink{&reply, options.maxReplyBytes};
    // An option the library refuses (an older one without the protocol
    // limit, say) must stop the request, not quietly loosen it.
    bool set = true;
    // Once one option is refused, the remaining ones are skipped and set stays false.
    const auto option = [&](CURLoption name, auto value) {
        if (set && curl_easy_setopt(curl, name, value) != CURLE_OK) set = false;
    };
    option(CURLOPT_URL, url.c_str());
    option(CURLOPT_PROTOCOLS_STR, "https");
    option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    option(CURLOPT_FOLLOWLOCATION, 1L);
    option(CURLOPT_MAXREDIRS, 5L);
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) option(CURLOPT_CAINFO, options.caFile.c_str());
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    option(CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    // Lets libcurl refuse a reply whose announced size is already over the cap; WriteBody still
    // enforces the cap on bodies of unknown length.
    option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxReplyBytes));
    option(CURLOPT_WRITEFUNCTION, WriteBody);
    option(CURLOPT_WRITEDATA, &sink);
    option(CURLOPT_NOPROGRESS, 1L);
    if (!set) {
        curl_easy_cleanup(curl);
        return false;
    }

    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // Status stays 0 when no response arrived, which the range check below rejects like a 404.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || status < 200 || status > 299) {
        reply.clear();
        return false;
    }
    return true;
}
