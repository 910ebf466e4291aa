#pragma once
// Type information of a described interface: its identity and the members
// with their dispatch ids, kinds and parameter types, straight from the
// interface's member table.

#include "platform/com/dispatch_table.h"
#include "platform/com/object.h"

namespace kestrola::com {

struct ITypeInfo : IUnknown {
    static constexpr IID iid = makeGuid("{00020401-0000-0000-C000-000000000046}");
    using Base = IUnknown;
    virtual HRESULT GetGuid(GUID* guid) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT GetMemberCount(uint32_t* count) = 0;
    // The description stays valid while the type information lives.
    // TYPE_E_ELEMENTNOTFOUND past the end.
    virtual HRESULT GetMember(uint32_t index, const MemberInfo** member) = 0;
    virtual HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DISPID* ids) = 0;
    // Late-bound call on an instance of the described interface.
    virtual HRESULT Invoke(IDispatch* instance, DISPID id, uint16_t flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) = 0;
};

// Type information over a static description (which must outlive it).
HRESULT createTypeInfo(const InterfaceInfo& info, ITypeInfo** typeInfo);

}  // namespace kestrola::com
