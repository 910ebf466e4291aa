#include "hardware/testing/outside_programs/eigenvector_stand_in.h"

#include "platform/com/class_factory.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace kestrola::testing {
namespace {

namespace com = kestrola::com;

constexpr com::GUID kClsid = com::makeGuid("{5B2E3C41-6A8D-4E59-9C1F-2D7E8A4B6C10}");
constexpr com::DISPID kCommand = 1610809358, kClose = 1610809357, kErrorText = 1745027081;

std::mutex g_Lock;
EigenvectorRecord g_Record;

class EigenvectorServer final : public com::Object<com::IDispatch> {
public:
    EigenvectorServer() {
        std::lock_guard guard(g_Lock);
        ++g_Record.created;
    }
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const*, uint32_t count, com::LCID,
                          com::DISPID* ids) override {
        for (uint32_t i = 0; i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags, com::DISPPARAMS* params,
                   com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
        std::lock_guard guard(g_Lock);
        const uint32_t n = params ? params->cArgs : 0;
        if ((flags & com::DISPATCH_PROPERTYPUT) && n >= 1) {
            const com::VARIANT& v = params->rgvarg[0];
            const bool value = (v.vt & VT_BYREF) ? *v.pboolVal != 0 : v.boolVal != 0;
            g_Record.puts.emplace_back(id, value);
            return S_OK;
        }
        if (id == kCommand && n == 1 && params->rgvarg[0].vt == VT_BSTR) {
            g_Record.commands.emplace_back(params->rgvarg[0].bstrVal);
            if (result) {
                result->vt = VT_I4;
                result->lVal = g_Record.failWith;
            }
            return S_OK;
        }
        if (id == kErrorText && result) {
            result->vt = VT_BSTR;
            result->bstrVal = com::allocBstr(u"stand-in refused");
            return S_OK;
        }
        if (id == kClose) {
            ++g_Record.closes;
            if (result) {
                result->vt = VT_I4;
                result->lVal = 0;
            }
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

}  // namespace

void registerEigenvectorStandIn() {
    {
        std::lock_guard guard(g_Lock);
        g_Record = EigenvectorRecord();
    }
    const com::ClassRegistration registration{kClsid, u"EigenvectorToolsV6.application.1",
                                              u"EigenvectorToolsV6.application", nullptr, u"Both",
                                              com::GUID{}};
    com::ClassRegistry::instance().registerClass(registration, [](com::REFIID iid, void** out) {
        return com::createObjectAs<EigenvectorServer>(iid, out);
    });
}

void revokeEigenvectorStandIn() {
    com::ClassRegistry::instance().revokeClass(kClsid);
}

EigenvectorRecord eigenvectorRecord() {
    std::lock_guard guard(g_Lock);
    return g_Record;
}

void failNextEigenvectorCommands(int32_t code) {
    std::lock_guard guard(g_Lock);
    g_Record.failWith = code;
}

}  // namespace kestrola::testing
