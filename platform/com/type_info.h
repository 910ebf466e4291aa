#pragma once
// Type information of a described interface or class, straight from the
// member tables: identity, members with their dispatch ids, kinds and
// parameter types, and for a class its default and default event interfaces.

#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"

namespace kestrola::com {

enum class TypeKind : uint16_t { dispatchInterface, coclass };

// Which interface of a class GetImplementedType gives.
enum class ImplementedRole : uint16_t { defaultInterface, defaultSource, secondSource };

struct ITypeInfo : IUnknown {
    static constexpr IID iid = makeGuid("{00020401-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT GetKind(TypeKind* kind) = 0;
    // The interface id, or the class id of a class.
    virtual HRESULT GetGuid(GUID* guid) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    // A class has no members of its own.
    virtual HRESULT GetMemberCount(uint32_t* count) = 0;
    // The description stays valid while the type information lives.
    // TYPE_E_ELEMENTNOTFOUND past the end.
    virtual HRESULT GetMember(uint32_t index, const MemberInfo** member) = 0;
    virtual HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DISPID* ids) = 0;
    // Late-bound call on an instance of the described interface.
    virtual HRESULT Invoke(IDispatch* instance, DISPID id, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) = 0;
    // Of a class: its default, default event or second event interface;
    // TYPE_E_ELEMENTNOTFOUND when it has none or this is an interface.
    virtual HRESULT GetImplementedType(ImplementedRole role, ITypeInfo** info) = 0;
};

// Type information over a static description (which must outlive it).
HRESULT createTypeInfo(const InterfaceInfo& info, ITypeInfo** typeInfo);
HRESULT createClassTypeInfo(const CoClassInfo& info, ITypeInfo** typeInfo);

constexpr uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

// Class information of an object: the type information of its class.
struct IProvideClassInfo : IUnknown {
    static constexpr IID iid = makeGuid("{B196B283-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;
};

struct IProvideClassInfo2 : IProvideClassInfo {
    static constexpr IID iid = makeGuid("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");
    using Base = IProvideClassInfo;
    // Kind 1 gives the default event interface's id; any other kind (or a
    // class without events) clears the GUID and answers E_FAIL.
    virtual HRESULT GetGUID(uint32_t kind, GUID* guid) = 0;
};

// IProvideClassInfo2 for a class whose description `Self::classInfo()` gives.
template <class Self>
class ProvideClassInfoImpl : public IProvideClassInfo2 {
public:
    HRESULT GetClassInfo(ITypeInfo** info) override {
        return createClassTypeInfo(Self::classInfo(), info);
    }
    HRESULT GetGUID(uint32_t kind, GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = GUID_NULL;
        const CoClassInfo& info = Self::classInfo();
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || !info.defaultSource) return E_FAIL;
        *guid = info.defaultSource->iid;
        return S_OK;
    }
};

}  // namespace kestrola::com
