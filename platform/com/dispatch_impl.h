#pragma once
// IDispatch for a class from its member table.
//
//   class CCounter : public Object<DispatchImpl<ICounter, CCounter>> {
//   public:
//       static const InterfaceInfo& dispatchInfo() { return counterInfo; }
//       HRESULT get_Count(int32_t* count) override; ...
//   };
//
// `Interface` is the dual interface the class implements (or IDispatch
// itself for a class exposed only by late binding, whose table then points
// at members of the class). The members in the table are called on the
// object's `Interface` part.

#include "platform/com/dispatch_table.h"
#include "platform/com/type_info.h"

namespace kestrola::com {

template <class Interface, class Self>
class DispatchImpl : public Interface, public MemberTableOwner {
public:
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return createTypeInfo(Self::dispatchInfo(), info);
    }
    HRESULT GetIDsOfNames(REFIID, const char16_t* const* names, uint32_t count, LCID,
                          DISPID* ids) override {
        return idsOfNames(Self::dispatchInfo(), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argErr) final {
        return invokeMember(Self::dispatchInfo(), dispatchSelf(), id, flags, params, result,
                            exception, argErr);
    }
    // Final, as Invoke is: a caller through the table does what Invoke does.
    MemberTarget memberTarget() final { return {&Self::dispatchInfo(), dispatchSelf()}; }

private:
    IDispatch* dispatchSelf() { return static_cast<IDispatch*>(static_cast<Interface*>(this)); }
};

}  // namespace kestrola::com
