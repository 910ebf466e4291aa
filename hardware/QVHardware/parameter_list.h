#pragma once
// The parameter list (class QVParameterList, interface IQVParameterList): one
// VARIANT per parameter id, ordered by id as signed numbers, carrying a
// command's inputs and outputs and the description of a connection.
//
// Values have value semantics: the list keeps its own deep copy of what is
// added and hands out deep copies (texts duplicated, interfaces add-ref'd,
// arrays duplicated), so a caller owns and frees whatever it receives and
// never frees the list's own values. Iteration with GetFirstParameter /
// GetNextParameter keeps one cursor per calling thread; Entries() gives a
// caller its own snapshot to iterate.

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "hardware/QVHardware/std_commands.h"
#include "platform/com/class_registry.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/object.h"
#include "platform/com/variant.h"

inline constexpr kestrola::com::CLSID CLSID_QVParameterList =
    kestrola::com::makeGuid("{D75A4F47-D882-4D11-98EF-1F32E88057A2}");

struct IQVParameterList : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{E123DDCB-896A-4CAE-8D53-5C63654D57A0}");
    using Base = kestrola::com::IDispatch;
    virtual HRESULT Clear() = 0;
    virtual HRESULT AddParameter(kestrola::com::VARIANT parameter, qvParamId paramId) = 0;
    virtual HRESULT GetParameterById(qvParamId pramId, kestrola::com::VARIANT* paramValuePtr) = 0;
    virtual HRESULT GetFirstParameter(kestrola::com::VARIANT* firstParam) = 0;
    virtual HRESULT GetNextParameter(kestrola::com::VARIANT* nextParam) = 0;
    virtual HRESULT GetData(qvParamId paramId, kestrola::com::VARIANT* data) = 0;
    virtual HRESULT ClearParameterById(qvParamId paramToClear) = 0;
};

// A qvParamId travels as a 32-bit integer.
template <>
struct kestrola::com::DispatchArg<qvParamId> {
    static constexpr VARTYPE vt = VT_I4;
    using Storage = qvParamId;
    static HRESULT load(const VARIANT& from, Storage* to) {
        int32_t value = 0;
        const HRESULT hr = DispatchArg<int32_t>::load(from, &value);
        if (SUCCEEDED(hr)) *to = static_cast<qvParamId>(value);
        return hr;
    }
    static qvParamId pass(Storage& s) { return s; }
    static qvParamId* address(Storage& s) { return &s; }
    static void store(Storage& s, VARIANT* to) {
        to->vt = VT_I4;
        to->lVal = s;
    }
};

inline constexpr kestrola::com::MemberInfo qvParameterListMembers[] = {
    kestrola::com::method<&IQVParameterList::Clear>(u"Clear", 1),
    kestrola::com::method<&IQVParameterList::AddParameter>(u"AddParameter", 2),
    kestrola::com::method<&IQVParameterList::GetParameterById>(u"GetParameterById", 3),
    kestrola::com::method<&IQVParameterList::GetFirstParameter>(u"GetFirstParameter", 4),
    kestrola::com::method<&IQVParameterList::GetNextParameter>(u"GetNextParameter", 5),
    kestrola::com::method<&IQVParameterList::GetData>(u"GetData", 6),
    kestrola::com::method<&IQVParameterList::ClearParameterById>(u"ClearParameterById", 7),
};
inline constexpr kestrola::com::InterfaceInfo qvParameterListInfo =
    kestrola::com::describe<IQVParameterList>(u"IQVParameterList", qvParameterListMembers);

class CQVParameterList final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<IQVParameterList, CQVParameterList>> {
public:
    static const kestrola::com::InterfaceInfo& dispatchInfo() { return qvParameterListInfo; }

    HRESULT Clear() override;
    HRESULT AddParameter(kestrola::com::VARIANT parameter, qvParamId paramId) override;
    HRESULT GetParameterById(qvParamId pramId, kestrola::com::VARIANT* paramValuePtr) override;
    HRESULT GetFirstParameter(kestrola::com::VARIANT* firstParam) override;
    HRESULT GetNextParameter(kestrola::com::VARIANT* nextParam) override;
    HRESULT GetData(qvParamId paramId, kestrola::com::VARIANT* data) override;
    HRESULT ClearParameterById(qvParamId paramToClear) override;

    // A copy of every entry, in id order.
    std::vector<std::pair<int32_t, kestrola::com::Variant>> Entries() const;

private:
    HRESULT handOut(std::map<int32_t, kestrola::com::Variant>::const_iterator it,
                    kestrola::com::VARIANT* out);

    mutable std::recursive_mutex m_Lock;
    std::map<int32_t, kestrola::com::Variant> m_Values;
    std::map<std::thread::id, int32_t> m_Cursors;  // the last id each thread was given
};

const kestrola::com::ClassRegistration& QVParameterListRegistration();
// Registers the class in this process's class registry.
HRESULT RegisterQVParameterListClass();
