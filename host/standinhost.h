// The stand-in host: the records the photo editor hands an export module,
// its handle procedures (counting live handles), a basic suite serving the
// Property suite, and the image callbacks, which check every request against
// the image and its planes and log it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/hostmemory.h"
#include "platform/pluginhost.h"

// The image the host serves: the planes of each pixel side by side at the
// host's depth (32 bits: floats), rows rowBytes apart.
struct HostDocument {
    int16_t mode = plugInModeRGBColor;
    int16_t depth = 8;
    int16_t planes = 3;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    HostSamples pixels;
    int32_t hRes = 72 << 16;  // 16.16 dots per inch
    int32_t vRes = 72 << 16;
    std::string name;  // the document's name as the host holds it (bytes)
    std::vector<uint8_t> iccProfile;
    std::vector<uint8_t> exif;  // the TIFF-structured Exif block
    std::vector<uint8_t> iptc;  // IPTC-IIM records
    std::vector<uint8_t> xmp;   // the XMP packet

    int32_t BytesPerPixel() const { return planes * depth / 8; }
    const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<int64_t>(y) * rowBytes; }
};

struct HostOptions {
    int32_t maxData = 8 * 1024 * 1024;
    bool coords32 = true;     // the host supports 32-bit coordinates
    bool handleProcs = true;  // the record offers handle procedures
    bool failAlloc = false;   // the handle procedures refuse to allocate
    bool suites = true;       // the basic suite serves the Property suite
    int32_t abortAfter = -1;  // the abort test fires after this many calls; -1 never
    bool serveIcc = true;
    bool serveExif = true;
    bool serveIptc = true;
    bool serveXmp = true;
};

struct StripRequest {
    VRect rect;
    int16_t loPlane;
    int16_t hiPlane;
    int64_t bytes;
};

class StandInHost {
public:
    StandInHost(HostDocument document, const HostOptions& options);
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;
    // Ends the session when End was not called.
    ~StandInHost();

    // One call of the module's entry; the result it gave.
    int16_t Call(PluginMainProc entry, int16_t selector);
    // Gives back the globals and the host's own handles, then records leaked
    // handles and suites still held as faults. Once.
    void End();

    ExportRecord& Record() { return m_record; }
    AboutRecord& About() { return m_about; }
    const HostDocument& Document() const { return m_document; }
    const HostOptions& Options() const { return m_options; }
    intptr_t DataSlot() const { return m_data; }
    const std::vector<StripRequest>& Requests() const { return m_requests; }
    const std::vector<std::string>& Faults() const { return m_faults; }
    int32_t AbortCalls() const { return m_abortCalls; }
    int32_t SuitesHeld() const { return m_suitesHeld; }
    int32_t SuiteAcquisitions() const { return m_suiteAcquisitions; }
    int32_t PropertyCalls() const { return m_propertyCalls; }
    void ClearRequests() { m_requests.clear(); }
    // A readable account of the session.
    std::string Summary() const;

    // The handle procedures' live handles (all hosts in the process).
    static int32_t LiveHandles();
    // The host whose callbacks are in use (the last one made).
    static StandInHost* Current();

private:
    static OSErr AdvanceState();
    static HostBoolean TestAbort();
    static SPErr AcquireSuite(const char* name, int32_t version, const void** suite);
    static SPErr ReleaseSuite(const char* name, int32_t version);
    static OSErr GetProperty(uint32_t signature, uint32_t key, int32_t index, intptr_t* simple, Handle* complex);
    OSErr Serve();
    void Fault(std::string text);

    HostDocument m_document;
    HostOptions m_options;
    ExportRecord m_record{};
    AboutRecord m_about{};
    HandleProcs m_handleProcs{};
    SPBasicSuite m_basic{};
    PSPropertySuite1 m_property{};
    PlatformData m_platform{};
    Handle m_iccHandle = nullptr;
    intptr_t m_data = 0;
    std::vector<StripRequest> m_requests;
    std::vector<std::string> m_faults;
    int32_t m_abortCalls = 0;
    int32_t m_suitesHeld = 0;
    int32_t m_suiteAcquisitions = 0;
    int32_t m_propertyCalls = 0;
    bool m_ended = false;
};
