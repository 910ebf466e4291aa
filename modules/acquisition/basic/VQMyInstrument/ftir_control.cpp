// The outside control: created by its ProgID, called by member name with
// its arguments in reverse order as dispatch expects, its events received
// by a sink on its first connection point; and the hand-shake behind
// "GetDataID".

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "ftir.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/object.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/ui/window.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_data_codes.h"

namespace com = kestrola::com;

namespace {

// Receives the control's events: the dispatch identifier is the event number.
class CDispatchSink final : public com::Object<com::IDispatch> {
public:
    CDispatchSink(CVQBase& owner, const com::IID& events) : m_Owner(owner), m_Events(events) {}
    HRESULT QueryInterface(com::REFIID iid, void** object) override {
        if (object && iid == m_Events) {
            *object = static_cast<com::IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        return Object::QueryInterface(iid, object);
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t, com::LCID, com::DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS* params, com::VARIANT*,
                   com::EXCEPINFO*, uint32_t*) override {
        if (!params) return static_cast<HRESULT>(0x80020004);  // DISP_E_PARAMNOTFOUND
        m_Owner.OnControlEvent(id);
        return S_OK;
    }

private:
    CVQBase& m_Owner;
    const com::IID m_Events;
};

// The user's private temporary folder: no other user can plant a name there.
// Empty when the folder cannot be made or is open to others.
std::string TempFolder() {
    std::string text;
    try {
        text = kestrola::os::privateTempFolder().string();
    } catch (const std::exception&) {
        return {};
    }
    if (!text.empty() && text.back() != '/') text += '/';
    return text;
}

}  // namespace

std::string NextSpectrumFile(const std::string& folder) {
    for (int i = 0; i < 256; ++i) {
        const std::string name = folder + "VQFTIR" + std::to_string(i) + ".spc";
        ::unlink(name.c_str());
        // Made here, exclusively and private: a name another user planted
        // (a link, a file held open) moves the save to the next number.
        const int fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW, 0600);
        if (fd < 0) continue;
        ::close(fd);
        return name;
    }
    return {};
}

void CVQBase::OnControlEvent(int32_t event) {
    lastEvent = event;
    if (event == 1) scanEnded = 1;
    if (event != 3) return;
    std::lock_guard guard(lock);
    if (tempFolder.empty()) tempFolder = TempFolder();
    // Without the folder the control is asked to save nowhere, and the load
    // that follows finds nothing.
    tempFile = tempFolder.empty() ? std::string() : NextSpectrumFile(tempFolder);
    Collect();
}

void CVQDetector::Collect() {
    CallControl("SaveCollect", tempFile.c_str());
    ++collectCounter;
    {
        std::lock_guard guard(signalLock);
        ++signalled;
    }
    signal.notify_all();
}

com::ComPtr<com::IDispatch> CVQDetector::Dispatch() {
    com::ComPtr<com::IDispatch> dispatch;
    if (control) control->QueryInterface(com::IDispatch::iid, dispatch.putVoid());
    return dispatch;
}

void CVQDetector::ReleaseControl() {
    if (control && sinkCookie) com::unadviseSink(control.get(), sinkEvents, sinkCookie);
    sinkCookie = 0;
    sink.reset();
    control.reset();
    controlWindow = 0;
    lastWidth = lastHeight = -1;
}

void CVQDetector::PlaceControl(uint32_t host, CVQStatus*) {
    if (!host) return;
    RECT r{};
    kestrola::ui::GetClientRect(host, &r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (control && controlWindow == host && kestrola::ui::IsWindow(host)) {
        lastWidth = w;
        lastHeight = h;
        return;
    }
    // A new host window, or none made yet: the control is made (again)
    // inside it.
    ReleaseControl();
    com::CoInitialize(nullptr);
    controlWindow = host;
    lastWidth = w;
    lastHeight = h;
    if (FAILED(com::createInstance(kFtirProgId, &control))) {
        control.reset();
        return;
    }
    ConnectEvents();
}

int32_t CVQDetector::ConnectEvents() {
    if (!control) return E_FAIL;
    com::ComPtr<com::IConnectionPointContainer> container;
    if (FAILED(control->QueryInterface(com::IConnectionPointContainer::iid, container.putVoid())) || !container)
        return 0;
    com::ComPtr<com::IEnumConnectionPoints> points;
    if (FAILED(container->EnumConnectionPoints(points.put())) || !points) return 0;
    com::ComPtr<com::IConnectionPoint> first;
    uint32_t fetched = 0;
    if (points->Next(1, first.put(), &fetched) != S_OK || !first) return 0;
    if (FAILED(first->GetConnectionInterface(&sinkEvents))) return 0;
    sink = com::makeObject<CDispatchSink>(*this, sinkEvents);
    if (FAILED(first->Advise(sink.get(), &sinkCookie))) {
        sink.reset();
        sinkCookie = 0;
    }
    return 0;
}

int32_t CVQDetector::InvokeByName(com::IDispatch* dispatch, const char* name) {
    const std::u16string wide = kestrola::os::utf8ToUtf16(name);
    const char16_t* names[] = {wide.c_str()};
    com::DISPID id = com::DISPID_UNKNOWN;
    try {
        // The name in the user's locale, the call in the system's.
        if (FAILED(dispatch->GetIDsOfNames(com::IID{}, names, 1, com::LOCALE_USER_DEFAULT, &id))) return 0;
        // The last argument first.
        std::vector<com::VARIANT> reversed(arguments.rbegin(), arguments.rend());
        com::DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
        com::Variant result;
        dispatch->Invoke(id, com::IID{}, com::LOCALE_SYSTEM_DEFAULT, com::DISPATCH_METHOD, &params, &result,
                         nullptr, nullptr);
    } catch (...) {
        // A control's failure is its own: the call is ignored.
    }
    return 0;
}

int32_t CVQDetector::CallControl(const char* method, const char* text) {
    com::ComPtr<com::IDispatch> dispatch = Dispatch();
    if (!dispatch) return E_FAIL;
    arguments.clear();
    if (text) arguments.emplace_back(kestrola::os::utf8ToUtf16(text));
    return InvokeByName(dispatch.get(), method);
}

int32_t CVQDetector::CallControlInts(const char* method, std::initializer_list<int32_t> values) {
    com::ComPtr<com::IDispatch> dispatch = Dispatch();
    if (!dispatch) return E_FAIL;
    arguments.clear();
    for (const int32_t v : values) arguments.emplace_back(v);
    return InvokeByName(dispatch.get(), method);
}

void CVQDetector::SetControlProperty(const char* name, int32_t value) {
    com::ComPtr<com::IDispatch> dispatch = Dispatch();
    if (!dispatch) return;
    const std::u16string wide = kestrola::os::utf8ToUtf16(name);
    const char16_t* names[] = {wide.c_str()};
    com::DISPID id = com::DISPID_UNKNOWN;
    if (FAILED(dispatch->GetIDsOfNames(com::IID{}, names, 1, com::LOCALE_USER_DEFAULT, &id))) return;
    com::Variant v(value);
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params{&v, &named, 1, 1};
    dispatch->Invoke(id, com::IID{}, com::LOCALE_USER_DEFAULT, com::DISPATCH_PROPERTYPUT, &params, nullptr,
                     nullptr, nullptr);
}

int32_t CVQDetector::GetDataID(int32_t mode, int32_t* dataID, CVQStatus* ctx) {
    *dataID = 0;
    if (!(armedState & 1) || (mode & 0x80)) {
        std::lock_guard guard(lock);
        counterSnapshot = collectCounter;
    }
    armedState |= 1;
    IVQRoot* root = FtirModule().Root();
    auto& clock = VQProcessClock(root, ctx);
    for (;;) {
        {
            // Paced by the spectrum signal, at most 100 ms a round.
            std::unique_lock wait(signalLock);
            clock.waitUntil(wait, signal, clock.now() + std::chrono::milliseconds(100),
                            [this] { return signalled > 0; });
            signalled = 0;
        }
        const bool stopped = ctx && ctx->IsStopped();
        if (!stopped && lastEvent == 1) runState &= ~1;
        if ((mode & 0x10) ? collectCounter != counterSnapshot : scanEnded != 0) break;
        if (stopped) break;
    }
    if (ctx && ctx->IsStopped()) return 0;
    // No spectrum was saved since the last load (the scan ended before the
    // first, or the temporary folder could not be had): there is no new file
    // to load, the file of the previous spectrum is not taken for a new one,
    // and the document of the previous spectrum stays.
    bool noFile = false;
    {
        std::lock_guard guard(lock);
        noFile = tempFile.empty() || collectCounter == counterSnapshot;
        if (noFile) counterSnapshot = collectCounter;
    }
    if (noFile) {
        root->ReportError("FTIR", 0, "No spectrum was collected.", 0, 0, ctx, 0);
        return 0;
    }
    if (const int32_t previous = lastDataID.exchange(0))
        root->DataOperation(VQD_CLOSE, previous, ctx, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    std::lock_guard guard(lock);
    std::u16string file = kestrola::os::utf8ToUtf16(tempFile);
    CVQParList list("Mode", CVQPar(int32_t{2}), "DataID", CVQPar::ByPointer(VQ_INT, dataID), "FileName",
                    CVQPar::ByPointer(VQ_WTEXT, file.data()));
    root->CallModule("VQFiler", "LoadSave", &list, ctx, 0);
    lastDataID = *dataID;
    counterSnapshot = collectCounter;
    return 0;
}
