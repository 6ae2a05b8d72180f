/*
 * Plays the host side of an export module's session so the module can be driven and checked
 * without the photo editor. The constructor fills the export and about records from a HostDocument
 * and HostOptions, wires the handle procedures and the basic and Property suites, and points
 * s_current at itself so the static C callbacks can reach it. Call runs the module's entry once
 * and then checks the globals slot. AdvanceState hands out strips of the document's pixels and
 * logs each request. End gives back the globals and the profile handle, then records leaked
 * handles and suites still held; the handle count and allocation refusal are file-level statics
 * shared by every host in the process.
 */
#include "host/standinhost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <utility>

// The block a Handle points to: magic marks blocks made by NewHandle and is cleared on dispose,
// locks counts LockHandle calls not yet undone, and bytes holds the contents at a size fixed when
// the block is made.
struct HostHandleBlock {
    static constexpr uint32_t kMagic = 0x48444c48;  // "HDLH"
    uint32_t magic = kMagic;
    int32_t locks = 0;
    std::vector<uint8_t> bytes;
};

namespace {

// Set by the constructor and by each Call, and cleared by the destructor only while it still names
// that host.
StandInHost* s_current = nullptr;
// Handles made by NewHandle minus those disposed, across all hosts; End reports any remainder as
// leaked.
int32_t s_liveHandles = 0;
// Copies failAlloc of the host last constructed or called; End clears it.
bool s_refuseAllocation = false;

bool IsHostHandle(Handle h) { return h && h->magic == HostHandleBlock::kMagic; }

Handle NewHandle(int32_t size) {
    // A negative size or refusal mode gives null, while size zero gives a real handle with no
    // bytes.
    if (s_refuseAllocation || size < 0) return nullptr;
    auto* h = new (std::nothrow) HostHandleBlock;
    if (!h) return nullptr;
    // The module asks for handles through a C callback: no exception may cross it.
    try {
        h->bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        delete h;
        return nullptr;
    }
    // Counted only after the bytes exist, so a failed allocation leaves the count unchanged.
    ++s_liveHandles;
    return h;
}

void DisposeHandle(Handle h) {
    if (!h) return;
    if (!IsHostHandle(h)) {
        std::fprintf(stderr, "amplora-host: dispose of a handle the host did not make\n");
        std::abort();
    }
    // Cleared before the delete so the block stops passing IsHostHandle.
    h->magic = 0;
    --s_liveHandles;
    delete h;
}

// A null or foreign handle reports size 0.
int32_t GetHandleSize(Handle h) { return IsHostHandle(h) ? static_cast<int32_t>(h->bytes.size()) : 0; }

// The second argument is ignored and nested locks are counted; the pointer stays valid while the
// handle lives, because bytes is never resized after NewHandle.
void* LockHandle(Handle h, HostBoolean) {
    if (!IsHostHandle(h)) return nullptr;
    ++h->locks;
    return h->bytes.data();
}

void UnlockHandle(Handle h) {
    // An unlock with no matching lock is ignored rather than driving the count below zero.
    if (IsHostHandle(h) && h->locks > 0) --h->locks;
}

Handle NewHandleWith(const std::vector<uint8_t>& bytes) {
    // Goes through NewHandle, so refusal mode and live-handle counting apply here too; an empty
    // vector gives a zero-size handle and skips the copy.
    Handle h = NewHandle(static_cast<int32_t>(bytes.size()));
    if (h && !bytes.empty()) std::memcpy(h->bytes.data(), bytes.data(), bytes.size());
    return h;
}

}  // namespace

StandInHost::StandInHost(HostDocument document, const HostOptions& options)
    : m_document(std::move(document)), m_options(options) {
    // Makes this host the target of the static callbacks and applies its allocation refusal from
    // the start.
    s_current = this;
    s_refuseAllocation = options.failAlloc;

    m_handleProcs.handleProcsVersion = 1;
    m_handleProcs.numHandleProcs = 5;
    m_handleProcs.newProc = NewHandle;
    m_handleProcs.disposeProc = DisposeHandle;
    m_handleProcs.getSizeProc = GetHandleSize;
    m_handleProcs.lockProc = LockHandle;
    m_handleProcs.unlockProc = UnlockHandle;
    m_basic.AcquireSuite = AcquireSuite;
    m_basic.ReleaseSuite = ReleaseSuite;
    m_property.getPropertyProc = GetProperty;

    ExportRecord& r = m_record;
    r.maxData = options.maxData;
    r.imageMode = m_document.mode;
    r.depth = m_document.depth;
    r.planes = m_document.planes;
    // A dimension above 32767 does not fit the 16-bit fields, which get 0 instead; a width of
    // 40000 gives imageSize.h 0 and imageSize32.h 40000.
    r.imageSize.h = static_cast<int16_t>(m_document.width <= 32767 ? m_document.width : 0);
    r.imageSize.v = static_cast<int16_t>(m_document.height <= 32767 ? m_document.height : 0);
    r.imageSize32.h = m_document.width;
    r.imageSize32.v = m_document.height;
    r.imageHRes = m_document.hRes;
    r.imageVRes = m_document.vRes;
    // The filename is a length byte followed by the bytes, so a 300-byte name is cut to 255.
    const size_t nameLength = std::min<size_t>(m_document.name.size(), 255);
    r.filename[0] = static_cast<uint8_t>(nameLength);
    std::memcpy(r.filename + 1, m_document.name.data(), nameLength);
    r.abortProc = TestAbort;
    r.advanceState = AdvanceState;
    r.platformData = &m_platform;
    // With handle procedures switched off the module sees a null table and must keep its globals
    // in memory of its own.
    r.handleProcs = options.handleProcs ? &m_handleProcs : nullptr;
    r.sSPBasic = &m_basic;
    r.HostSupports32BitCoordinates = options.coords32 ? 1 : 0;
    if (options.serveIcc && !m_document.iccProfile.empty()) {
        // Refusal is lifted just for the profile so that failAlloc tests the module's own
        // allocations, not the host's; the old setting is put back afterwards.
        const bool refuse = s_refuseAllocation;
        s_refuseAllocation = false;
        m_iccHandle = NewHandleWith(m_document.iccProfile);
        s_refuseAllocation = refuse;
        r.canUseICCProfiles = 1;
        r.iCCprofileSize = static_cast<int32_t>(m_document.iccProfile.size());
        r.iCCprofileData = m_iccHandle;
    }
    m_about.platformData = &m_platform;
    m_about.sSPBasic = &m_basic;
}

StandInHost::~StandInHost() {
    // End runs at most once, so calling it here after an explicit End does nothing more.
    End();
    if (s_current == this) s_current = nullptr;
}

int16_t StandInHost::Call(PluginMainProc entry, int16_t selector) {
    // A host made later may have taken over the statics; each call takes them back for this host.
    s_current = this;
    s_refuseAllocation = m_options.failAlloc;
    int16_t result = 0;
    // The slot's value before the call, so the checks below can see whether the module swapped an
    // existing globals block.
    const intptr_t globals = m_data;
    entry(selector, selector == exportSelectorAbout ? static_cast<void*>(&m_about) : static_cast<void*>(&m_record),
          &m_data, &result);
    if (globals != 0 && m_data != globals) Fault("the globals handle was replaced");
    if (selector == exportSelectorAbout && m_data != 0) Fault("the about call allocated globals");
    // Only host-made handles carry a lock count, so this check needs handle procedures and a slot
    // that passes IsHostHandle.
    if (m_data != 0 && m_options.handleProcs && IsHostHandle(reinterpret_cast<Handle>(m_data)) &&
        reinterpret_cast<Handle>(m_data)->locks != 0)
        Fault("the globals handle was left locked");
    return result;
}

void StandInHost::End() {
    if (m_ended) return;
    m_ended = true;
    // Refusal is lifted so that the disposals below are not affected by failAlloc.
    s_refuseAllocation = false;
    if (m_data != 0) {
        // Without handle procedures the module keeps its globals in memory of
        // its own, a malloc block the host frees the same way.
        if (m_options.handleProcs)
            DisposeHandle(reinterpret_cast<Handle>(m_data));
        else
            std::free(reinterpret_cast<void*>(m_data));
        m_data = 0;
    }
    // DisposeHandle returns early on null, so a host that never served a profile passes here too.
    DisposeHandle(m_iccHandle);
    m_iccHandle = nullptr;
    // The count is process-wide, so handles still held by another live host also show up here.
    if (s_liveHandles != 0) Fault(std::to_string(s_liveHandles) + " handle(s) leaked");
    if (m_suitesHeld != 0) Fault(std::to_string(m_suitesHeld) + " suite(s) still held");
}

void StandInHost::Fault(std::string text) { m_faults.push_back(std::move(text)); }

int32_t StandInHost::LiveHandles() { return s_liveHandles; }
StandInHost* StandInHost::Current() { return s_current; }

// Returns -1 when no host is current.
OSErr StandInHost::AdvanceState() { return s_current ? s_current->Serve() : static_cast<OSErr>(-1); }

OSErr StandInHost::Serve() {
    ExportRecord& r = m_record;
    VRect rect;
    // The 32-bit rectangle is read only when both host and module agree to 32-bit coordinates;
    // otherwise the 16-bit one is widened.
    if (r.HostSupports32BitCoordinates && r.PluginUsing32BitCoordinates)
        rect = r.theRect32;
    else
        rect = VRect{r.theRect.top, r.theRect.left, r.theRect.bottom, r.theRect.right};
    // Cleared first so that any rejected request leaves the module with no data pointer.
    r.data = nullptr;
    r.rowBytes = 0;
    // Differences are taken in 64 bits so that extreme coordinates cannot overflow the arithmetic.
    const int64_t rows = static_cast<int64_t>(rect.bottom) - rect.top;
    const int64_t columns = static_cast<int64_t>(rect.right) - rect.left;
    const int64_t planes = static_cast<int64_t>(r.hiPlane) - r.loPlane + 1;
    StripRequest request{rect, r.loPlane, r.hiPlane, 0};
    if (rect.top < 0 || rect.left < 0 || rows < 0 || columns < 0 || rect.bottom > m_document.height ||
        rect.right > m_document.width) {
        Fault("request outside the image: top " + std::to_string(rect.top) + " left " + std::to_string(rect.left) +
              " bottom " + std::to_string(rect.bottom) + " right " + std::to_string(rect.right));
        // Rejected requests are still logged, with bytes 0.
        m_requests.push_back(request);
        return -1;
    }
    // The stand-in serves the planes it stores side by side: all of them.
    if (r.loPlane != 0 || r.hiPlane != m_document.planes - 1) {
        Fault("request for planes " + std::to_string(r.loPlane) + " to " + std::to_string(r.hiPlane) + " of " +
              std::to_string(m_document.planes));
        m_requests.push_back(request);
        return -1;
    }
    // A 10-row by 20-column request over 3 planes at depth 8 counts 10 × 20 × 3 × 8 / 8 = 600
    // bytes; at depth 16 it counts 1200.
    request.bytes = rows * columns * planes * m_document.depth / 8;
    m_requests.push_back(request);
    // An empty rectangle succeeds but leaves data null.
    if (rows == 0 || columns == 0) return noErr;
    // Points straight into the document's pixels at the rectangle's top-left, with the document's
    // row stride, so nothing is copied per strip.
    r.data = const_cast<uint8_t*>(m_document.Row(rect.top)) +
             static_cast<int64_t>(rect.left) * m_document.BytesPerPixel();
    r.rowBytes = m_document.rowBytes;
    return noErr;
}

HostBoolean StandInHost::TestAbort() {
    if (!s_current) return 0;
    ++s_current->m_abortCalls;
    // Every test is counted; with abortAfter 2, the first two tests return false and the third
    // returns true, and -1 keeps it false.
    return s_current->m_options.abortAfter >= 0 && s_current->m_abortCalls > s_current->m_options.abortAfter;
}

SPErr StandInHost::AcquireSuite(const char* name, int32_t version, const void** suite) {
    // Clears the output first, so the module sees null on every failure path.
    if (suite) *suite = nullptr;
    if (!s_current || !suite || !name) return kSPBadParameterError;
    if (!s_current->m_options.suites || std::strcmp(name, kPSPropertySuite) != 0 ||
        version != kPSPropertySuiteVersion1)
        return kSPSuiteNotFoundError;
    *suite = &s_current->m_property;
    // Held goes down on release, while acquisitions only goes up and so counts every successful
    // acquire.
    ++s_current->m_suitesHeld;
    ++s_current->m_suiteAcquisitions;
    return kSPNoError;
}

SPErr StandInHost::ReleaseSuite(const char* name, int32_t version) {
    if (!s_current || !name) return kSPBadParameterError;
    // A release without a matching acquire, or one with the wrong name or version, is logged as a
    // fault and refused.
    if (std::strcmp(name, kPSPropertySuite) != 0 || version != kPSPropertySuiteVersion1 ||
        s_current->m_suitesHeld == 0) {
        s_current->Fault(std::string("release of a suite not held: ") + name);
        return kSPBadParameterError;
    }
    --s_current->m_suitesHeld;
    return kSPNoError;
}

OSErr StandInHost::GetProperty(uint32_t signature, uint32_t key, int32_t, intptr_t* simple, Handle* complex) {
    // Both outputs are cleared before any check; only complex properties are served, so simple
    // stays 0.
    if (simple) *simple = 0;
    if (complex) *complex = nullptr;
    if (!s_current) return -1;
    // Counted even when the signature is wrong.
    ++s_current->m_propertyCalls;
    if (signature != kPhotoshopSignature || !complex) return -1;
    const HostDocument& d = s_current->m_document;
    const HostOptions& o = s_current->m_options;
    const std::vector<uint8_t>* blob = nullptr;
    if (key == propEXIFData && o.serveExif) blob = &d.exif;
    if (key == propCaption && o.serveIptc) blob = &d.iptc;
    if (key == propXMP && o.serveXmp) blob = &d.xmp;
    // An unserved key or an empty blob returns noErr with a null handle; a handle made here counts
    // as live, so End reports it unless the module disposes it.
    if (blob && !blob->empty()) *complex = NewHandleWith(*blob);
    return noErr;
}

std::string StandInHost::Summary() const {
    std::ostringstream out;
    int64_t total = 0, largest = 0;
    // Rejected requests were logged with 0 bytes, so they add to the count but not to the totals.
    for (const StripRequest& request : m_requests) {
        total += request.bytes;
        largest = std::max(largest, request.bytes);
    }
    out << "image " << m_document.width << " x " << m_document.height << ", mode " << m_document.mode << ", depth "
        << m_document.depth << ", planes " << m_document.planes << "\n";
    out << "maxData " << m_record.maxData << ", " << (m_record.PluginUsing32BitCoordinates ? 32 : 16)
        << "-bit coordinates\n";
    out << m_requests.size() << " strip request(s), " << total << " bytes, largest " << largest << "\n";
    out << "abort tests " << m_abortCalls << ", property reads " << m_propertyCalls << ", suite acquisitions "
        << m_suiteAcquisitions << ", suites held " << m_suitesHeld << ", live handles " << s_liveHandles << "\n";
    for (const std::string& fault : m_faults) out << "protocol fault: " << fault << "\n";
    return out.str();
}
