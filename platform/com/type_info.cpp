/*
 * Answers type queries from static interface and class descriptions, which the objects reference
 * and do not copy. An interface description serves its own member table. A class reports no
 * members, yet forwards name lookup and calls to its default interface, and builds a new interface
 * description when asked for one it implements. Both factory functions go through one template
 * that creates the object and hands its reference to the caller.
 */
#include "platform/com/type_info.h"

namespace kestrola::com {

namespace {

// What every type description answers the same way: its kind, identifier and name.
class NamedTypeInfo : public Object<ITypeInfo> {
public:
    // Only the GUID is copied. The name stays a borrowed pointer, so its text must outlive this
    // object; a null name becomes empty text, which lets GetName pass it on unchecked.
    NamedTypeInfo(TypeKind kind, const GUID& guid, const char16_t* name)
        : kind_(kind), guid_(guid), name_(name ? name : u"") {}

    HRESULT GetKind(TypeKind* kind) override {
        if (!kind) return E_POINTER;
        *kind = kind_;
        return S_OK;
    }
    HRESULT GetGuid(GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetName(BSTR* name) override {
        if (!name) return E_POINTER;
        *name = SysAllocString(name_);
        return S_OK;
    }

private:
    TypeKind kind_;
    GUID guid_;
    const char16_t* name_;
};

class InterfaceTypeInfo final : public NamedTypeInfo {
public:
    explicit InterfaceTypeInfo(const InterfaceInfo& info)
        : NamedTypeInfo(TypeKind::dispatchInterface, info.iid, info.name), info_(info) {}

    HRESULT GetMemberCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = static_cast<uint32_t>(info_.memberCount);
        return S_OK;
    }
    HRESULT GetMember(uint32_t index, const MemberInfo** member) override {
        // The output is cleared before the range check, so a failed lookup leaves null and not a
        // stale pointer. With three members, index 2 succeeds and index 3 gives
        // TYPE_E_ELEMENTNOTFOUND.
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
    // An interface description has no implemented types, so every role fails the same way, with
    // the output cleared.
    HRESULT GetImplementedType(ImplementedRole, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }

private:
    // A reference into the static description; GetMember hands out pointers into the same table.
    const InterfaceInfo& info_;
};

class ClassTypeInfo final : public NamedTypeInfo {
public:
    explicit ClassTypeInfo(const CoClassInfo& info)
        : NamedTypeInfo(TypeKind::coclass, info.clsid, info.name), info_(info) {}

    HRESULT GetMemberCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetMember(uint32_t, const MemberInfo** member) override {
        if (!member) return E_POINTER;
        *member = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    // Names resolve against the default interface, so the ids returned are the ones Invoke below
    // accepts. Without a default interface the call fails before ids is written.
    HRESULT GetIDsOfNames(const char16_t* const* names, uint32_t count, DISPID* ids) override {
        if (!info_.defaultInterface) return DISP_E_UNKNOWNNAME;
        return idsOfNames(*info_.defaultInterface, names, count, ids);
    }
    HRESULT Invoke(IDispatch* instance, DISPID id, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* exception, uint32_t* argErr) override {
        // The instance is checked first: a null instance gives E_INVALIDARG even when the class
        // has no default interface.
        if (!instance) return E_INVALIDARG;
        if (!info_.defaultInterface) return DISP_E_MEMBERNOTFOUND;
        return invokeMember(*info_.defaultInterface, instance, id, flags, params, result, exception,
                            argErr);
    }
    HRESULT GetImplementedType(ImplementedRole role, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // A role value outside the three known ones selects null, and so ends in the same
        // TYPE_E_ELEMENTNOTFOUND as a role the class leaves unfilled.
        const InterfaceInfo* implemented = role == ImplementedRole::defaultInterface ? info_.defaultInterface
                                           : role == ImplementedRole::defaultSource  ? info_.defaultSource
                                           : role == ImplementedRole::secondSource   ? info_.secondSource
                                                                                     : nullptr;
        if (!implemented) return TYPE_E_ELEMENTNOTFOUND;
        // Each call builds a fresh object, so two calls for one role give different pointers, each
        // with a reference for the caller to release.
        return createTypeInfo(*implemented, info);
    }

private:
    const CoClassInfo& info_;
};

// Shared body of both factories: T is the implementation to build and Info the description it
// refers to. The output is null on each failure except E_POINTER, where there is nothing to write
// to.
template <class T, class Info>
HRESULT create(const Info& info, ITypeInfo** typeInfo) {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    auto created = makeObject<T>(info);
    if (!created) return E_OUTOFMEMORY;
    *typeInfo = created.detach();
    return S_OK;
}

}  // namespace

HRESULT createTypeInfo(const InterfaceInfo& info, ITypeInfo** typeInfo) {
    return create<InterfaceTypeInfo>(info, typeInfo);
}

HRESULT createClassTypeInfo(const CoClassInfo& info, ITypeInfo** typeInfo) {
    return create<ClassTypeInfo>(info, typeInfo);
}

}  // namespace kestrola::com
