#include "platform/com/type_info.h"

namespace kestrola::com {

namespace {

class TableTypeInfo final : public Object<ITypeInfo> {
public:
    explicit TableTypeInfo(const InterfaceInfo& info) : info_(info) {}

    HRESULT GetGuid(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = info_.iid;
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = SysAllocString(info_.name ? info_.name : u"");
        return S_OK;
    }
    HRESULT GetMemberCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<uint32_t>(info_.memberCount);
        return S_OK;
    }
    HRESULT GetMember(uint32_t index, const MemberInfo** member) override {
        if (!member) return E_POINTER;
        *member = nullptr;
        if (index >= info_.memberCount) return TYPE_E_ELEMENTNOTFOUND;
        *member = &info_.members[index];
        return S_OK;
    }
    HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DISPID* ids) override {
        return idsOfNames(info_, names, count, ids);
    }
    HRESULT Invoke(IDispatch* instance, DISPID id, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) override {
        if (!instance) return E_INVALIDARG;
        return invokeMember(info_, instance, id, flags, params, result, exception, argErr);
    }

private:
    const InterfaceInfo& info_;
};

}  // namespace

HRESULT createTypeInfo(const InterfaceInfo& info, ITypeInfo** typeInfo) {
    if (!typeInfo) return E_POINTER;
    auto created = makeObject<TableTypeInfo>(info);
    if (!created) return E_OUTOFMEMORY;
    *typeInfo = created.detach();
    return S_OK;
}

}  // namespace kestrola::com
