/*
 * Offers a COM class whose objects take calls by name and note them in one log shared by the whole
 * process. A client makes a control through the class registry, looks a member up with
 * GetIDsOfNames and calls it with Invoke, which adds the text of the call to the log. The test
 * side reads the log and fires events at the control made last, which the log remembers without
 * owning it. The log's lock is not held while events are fired or files are written, because sinks
 * may call back into the control.
 */
#include "ftir_control_stand_in.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "hardware/QVCommonObjects/spc_file.h"
#include "platform/com/class_registry.h"
#include "platform/com/connection_point.h"
#include "platform/com/object.h"
#include "platform/os/case_compare.h"
#include "platform/os/text.h"

namespace com = kestrola::com;

namespace kestrola::hw::testing {
namespace {

constexpr com::CLSID kClsid = com::makeGuid("{5B7D3A10-2C4E-4F61-9A3B-6D1E0F2A7C41}");
constexpr com::IID kEvents = com::makeGuid("{5B7D3A11-2C4E-4F61-9A3B-6D1E0F2A7C41}");
// The order fixes the dispatch ids, which are the index plus one: "Setup" is 1 and "SaveCollect"
// is 7, the number Invoke tests for.
const char* const kMembers[] = {"Setup", "BSetup", "Scan", "BScan", "HALT", "IGRAMONLY",
                                "SaveCollect", "I2_HOMEMOTOR", "I2_RUNMOTOR"};

struct Log {
    std::mutex lock;
    std::vector<std::string> calls;
    std::vector<std::string> locales;
    int made = 0;
    int saved = 0;
    // The newest control, without a reference of its own; the control's destructor clears it.
    com::IUnknown* last = nullptr;
};

Log& TheLog() {
    static Log log;
    return log;
}

class FtirControl final : public com::Object<com::IDispatch, com::IConnectionPointContainer> {
public:
    // The cast chooses one of the two interface bases, each of which brings its own IUnknown.
    FtirControl() : m_Point(static_cast<com::IDispatch*>(this), kEvents) { m_Points.add(&m_Point); }
    ~FtirControl() override {
        std::lock_guard guard(TheLog().lock);
        // An older control that goes away must not clear a newer one. The cast is the same as in
        // Create, so the two pointers can be compared.
        if (TheLog().last == static_cast<com::IDispatch*>(this)) TheLog().last = nullptr;
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const* names, uint32_t count, com::LCID locale,
                          com::DISPID* ids) override {
        // One name per look-up; names of arguments are not supported.
        if (!names || !ids || count != 1) return E_INVALIDARG;
        // Kept until Invoke, which logs it next to the locale of the call itself.
        m_NamesLocale = locale;
        const std::string name = kestrola::os::utf16ToUtf8(names[0]);
        for (int i = 0; i < static_cast<int>(std::size(kMembers)); ++i)
            if (kestrola::os::equalsNoCaseAscii(name, kMembers[i])) {
                ids[0] = i + 1;
                return S_OK;
            }
        ids[0] = com::DISPID_UNKNOWN;
        return static_cast<HRESULT>(0x80020006);  // DISP_E_UNKNOWNNAME
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID locale, uint16_t flags, com::DISPPARAMS* params,
                   com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
        // 0x80020003 is DISP_E_MEMBERNOTFOUND; a missing parameter block gets it too.
        if (id < 1 || id > static_cast<int>(std::size(kMembers)) || !params) return static_cast<HRESULT>(0x80020003);
        std::string call = kMembers[id - 1];
        if (flags & com::DISPATCH_PROPERTYPUT) {
            // The new value is the single argument, giving "IGRAMONLY=1"; without an argument 0 is
            // noted.
            call += "=" + std::to_string(params->cArgs ? params->rgvarg[0].lVal : 0);
        } else if (params->cArgs) {
            call += "(";
            // The arguments come last first.
            for (uint32_t i = params->cArgs; i-- > 0;) {
                const com::VARIANT& v = params->rgvarg[i];
                call += v.vt == VT_BSTR ? kestrola::os::utf16ToUtf8(v.bstrVal) : std::to_string(v.lVal);
                // Index 0 is the last argument as written, so no comma follows it:
                // "I2_RUNMOTOR(1,0,703,1)".
                if (i) call += ",";
            }
            call += ")";
            // The file name is the last argument, hence rgvarg[0]. Save takes the log's lock
            // itself, so it has to run before the guard below.
            if (id == 7 && params->rgvarg[0].vt == VT_BSTR) Save(kestrola::os::utf16ToUtf8(params->rgvarg[0].bstrVal));
        }
        std::lock_guard guard(TheLog().lock);
        // Both lists grow under one lock, so entry i of one belongs to entry i of the other.
        TheLog().locales.push_back(call + " " + Hex(m_NamesLocale) + " " + Hex(locale));
        TheLog().calls.push_back(call);
        return S_OK;
    }
    HRESULT EnumConnectionPoints(com::IEnumConnectionPoints** points) override { return m_Points.enumerate(points); }
    HRESULT FindConnectionPoint(com::REFIID iid, com::IConnectionPoint** point) override {
        return m_Points.find(iid, point);
    }
    bool Fire(int n) {
        if (m_Point.connectionCount() == 0) return false;
        m_Point.fire(n);
        return true;
    }
    // Event n handed to each sink without its parameter block; the last answer.
    HRESULT FireWithoutParameters(int n) {
        // Stays E_FAIL if no sink offers IDispatch.
        HRESULT answer = E_FAIL;
        m_Point.forEachSink([&](com::IUnknown* sink) {
            com::ComPtr<com::IDispatch> dispatch;
            if (SUCCEEDED(sink->QueryInterface(com::IDispatch::iid, dispatch.putVoid())) && dispatch)
                answer = dispatch->Invoke(n, com::IID{}, 0, com::DISPATCH_METHOD, nullptr, nullptr, nullptr,
                                          nullptr);
        });
        return answer;
    }

private:
    static std::string Hex(com::LCID locale) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(locale));
        return text;
    }
    static void Save(const std::string& file) {
        int n = 0;
        {
            // Only the number is taken under the lock; the file is written after it is released.
            // The count runs over all controls and is not reset by ClearFtirControlCalls.
            std::lock_guard guard(TheLog().lock);
            n = ++TheLog().saved;
        }
        QVCOMMONOBJECTSLib::SpcFile spc;
        spc.points = 1024;
        spc.first = 400.0;
        spc.last = 4000.0;
        // The third save holds 1024 values of 3.0, so a reader can tell which spectrum it got. The
        // length has to match spc.points.
        spc.subfiles.push_back({0, 0, std::vector<float>(1024, static_cast<float>(n))});
        std::ofstream(file, std::ios::binary) << QVCOMMONOBJECTSLib::WriteSpcFile(spc);
    }

    com::ConnectionPoint m_Point;
    com::ConnectionPoints m_Points;
    com::LCID m_NamesLocale = 0;
};

HRESULT Create(com::REFIID iid, void** object) {
    com::ComPtr<FtirControl> control = com::makeObject<FtirControl>();
    {
        std::lock_guard guard(TheLog().lock);
        ++TheLog().made;
        TheLog().last = static_cast<com::IDispatch*>(control.get());
    }
    // The caller gets its own reference before the local one ends. If the interface is refused,
    // the control is destroyed here and its destructor locks the log, which is why the guard above
    // has its own block.
    return control->QueryInterface(iid, object);
}

}  // namespace

void RegisterFtirControl() {
    com::ClassRegistration r;
    r.clsid = kClsid;
    r.progId = u"IRVANAFTIR1.IrvanaFTIR1Ctrl.1";
    r.versionIndependentProgId = u"IRVANAFTIR1.IrvanaFTIR1Ctrl";
    r.description = u"Simulated FTIR control";
    r.typeLib = com::GUID{};
    com::ClassRegistry::instance().registerClass(r, Create);
}

void RevokeFtirControl() {
    com::ClassRegistry::instance().revokeClass(kClsid);
}

std::vector<std::string> FtirControlCalls() {
    std::lock_guard guard(TheLog().lock);
    return TheLog().calls;
}

void ClearFtirControlCalls() {
    std::lock_guard guard(TheLog().lock);
    // Cleared together to keep the lists in step; the counts of controls made and spectra saved go
    // on.
    TheLog().calls.clear();
    TheLog().locales.clear();
}

std::vector<std::string> FtirControlLocales() {
    std::lock_guard guard(TheLog().lock);
    return TheLog().locales;
}

bool FireFtirEvent(int n) {
    com::ComPtr<com::IDispatch> control;
    {
        std::lock_guard guard(TheLog().lock);
        if (!TheLog().last) return false;
        // The reference taken under the lock keeps the control alive while it fires.
        TheLog().last->QueryInterface(com::IDispatch::iid, control.putVoid());
    }
    // Fired without the lock, since a sink may call Invoke, which takes it. The cast back holds
    // because last is set only from an FtirControl.
    return control && static_cast<FtirControl*>(control.get())->Fire(n);
}

HRESULT FireFtirEventWithoutParameters(int n) {
    com::ComPtr<com::IDispatch> control;
    {
        std::lock_guard guard(TheLog().lock);
        if (!TheLog().last) return E_FAIL;
        TheLog().last->QueryInterface(com::IDispatch::iid, control.putVoid());
    }
    // The reference is dropped on return with the lock free, as the destructor needs it if this
    // was the last one.
    return control ? static_cast<FtirControl*>(control.get())->FireWithoutParameters(n) : E_FAIL;
}

int FtirControlsMade() {
    std::lock_guard guard(TheLog().lock);
    return TheLog().made;
}

}  // namespace kestrola::hw::testing
