// Holders of the host's suites, acquired on first use through the basic
// suite of the current call and released after every start call.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "platform/pluginhost.h"

// A suite could not be had; code is the host's error ('Parm' without a basic suite).
class HostSuiteError : public std::runtime_error {
public:
    explicit HostSuiteError(SPErr code) : std::runtime_error("host suite unavailable"), m_code(code) {}
    SPErr GetCode() const { return m_code; }

private:
    SPErr m_code;
};

class HostSuiteHolder {
public:
    HostSuiteHolder(const char* name, int32_t version) : m_name(name), m_version(version) {}
    HostSuiteHolder(const HostSuiteHolder&) = delete;
    HostSuiteHolder& operator=(const HostSuiteHolder&) = delete;
    // Releases a suite still held when the module goes away.
    ~HostSuiteHolder() { Release(); }

    // The suite, acquired on first use; throws HostSuiteError.
    const void* Use();
    // Releases the suite when it is held and a basic suite is known.
    void Release();

    bool IsAcquired() const { return m_suite != nullptr; }
    const char* GetName() const { return m_name; }
    int32_t GetVersion() const { return m_version; }
    SPErr GetLastError() const { return m_lastError; }

private:
    const void* m_suite = nullptr;
    const char* m_name;
    int32_t m_version;
    SPErr m_lastError = kSPNoError;
};

constexpr int kHostSuiteCount = 18;
// Index of the Property suite's holder (the only one ever used).
constexpr int kPropertySuiteHolder = 14;

// Holder 0 to 17.
HostSuiteHolder& GetHostSuite(int index);
template <typename Suite>
const Suite* UseHostSuite(int index) {
    return static_cast<const Suite*>(GetHostSuite(index).Use());
}
void ReleaseHostSuites();

// The basic suite of the current call (null when the host gave none).
void SetHostBasicSuite(SPBasicSuite* suite);
SPBasicSuite* GetHostBasicSuite();
