/*
 * Keeps one holder per host suite in a fixed table, plus the basic suite of the current call. Use
 * acquires a holder's suite through that basic suite the first time and caches it. Release hands
 * the suite back and clears the cache, so the next Use acquires it again. SetHostBasicSuite must
 * come before any Use, or Use throws.
 */
#include "pro/hostsuites.h"

namespace {

SPBasicSuite* s_basicSuite = nullptr;

// The order of the entries fixes the indices that GetHostSuite and kPropertySuiteHolder use, so
// entry 14 must stay the Property suite.
HostSuiteHolder s_suites[kHostSuiteCount] = {
    {"df135115-c769-11d0-8079-00c04fd7ec47", 2},
    {"bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee", 3},
    {"3eb7c480-8797-11d1-8da7-00c04fd5f7ee", 2},
    {"df135117-c769-11d0-8079-00c04fd7ec47", 2},
    {"df135116-c769-11d0-8079-00c04fd7ec47", 1},
    {"61e608b0-40fd-11d1-8da3-00c04fd5f7ee", 1},
    {"Photoshop UIHooks Suite for Plug-ins", 1},
    {"Photoshop Handle Suite for Plug-ins", 2},
    {"AS ZString Suite", 1},
    {"SP Access Suite", 3},
    {"Photoshop GetFileList Suite for Plug-ins", 4},
    {"Photoshop Buffer Suite for Plug-ins", 1},
    {"Photoshop ChannelPorts Suite for Plug-ins", 3},
    {"SP Runtime Suite", 5},
    {kPSPropertySuite, kPSPropertySuiteVersion1},
    {"Photoshop Alias Utility Suite", 1},
    {"Photoshop Resource Suite for Plug-ins", 3},
    {"JavaScript Scripting Suite", 2},
};

}  // namespace

const void* HostSuiteHolder::Use() {
    if (m_suite) return m_suite;
    if (!s_basicSuite || !s_basicSuite->AcquireSuite) {
        m_lastError = kSPBadParameterError;
        throw HostSuiteError(m_lastError);
    }
    const void* suite = nullptr;
    m_lastError = s_basicSuite->AcquireSuite(m_name, m_version, &suite);
    if (m_lastError != kSPNoError || !suite) {
        // A host that reports success but gives no suite still counts as a failure.
        if (m_lastError == kSPNoError) m_lastError = kSPSuiteNotFoundError;
        throw HostSuiteError(m_lastError);
    }
    m_suite = suite;
    return m_suite;
}

void HostSuiteHolder::Release() {
    if (!m_suite) return;
    // Without a basic suite the cache is still cleared, and m_lastError keeps its earlier value.
    if (s_basicSuite && s_basicSuite->ReleaseSuite) m_lastError = s_basicSuite->ReleaseSuite(m_name, m_version);
    m_suite = nullptr;
}

HostSuiteHolder& GetHostSuite(int index) { return s_suites[index]; }

void ReleaseHostSuites() {
    for (HostSuiteHolder& holder : s_suites) holder.Release();
}

void SetHostBasicSuite(SPBasicSuite* suite) { s_basicSuite = suite; }
SPBasicSuite* GetHostBasicSuite() { return s_basicSuite; }
