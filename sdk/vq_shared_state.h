#pragma once
// IVQSharedState: lets a program that makes several instances of the
// automation control in its own process (one per script run, each bound to
// that run's call context) give them one state between calls: the AddID
// list, the serial and GPIB instruments, the live video's item and the last
// acquisition's item. The binding (root and call context) stays each
// instance's own. The interface is not in the control's type library: only
// code of the same process reaches it; an instance nobody joins to another
// keeps a state of its own.
//
//   ComPtr<IUnknown> state;          // kept by the program
//   first->GetSharedState(&state);   // the first instance's state
//   next->UseSharedState(state.get());  // before the next one is bound

#include "platform/com/unknown.h"

namespace VQAUTOMATIONLib {

struct IVQSharedState : kestrola::com::IUnknown {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{6B1E0C57-93A2-4F1D-8E46-2C7D5A19B3F0}");
    using Base = kestrola::com::IUnknown;

    // The state this instance uses, with a reference for the caller.
    virtual HRESULT GetSharedState(kestrola::com::IUnknown** state) = 0;
    // Uses `state` (from GetSharedState of an instance of this library)
    // from now on. E_INVALIDARG for anything else; E_UNEXPECTED once the
    // instance is bound (a call of it may be using its state).
    virtual HRESULT UseSharedState(kestrola::com::IUnknown* state) = 0;
};

}  // namespace VQAUTOMATIONLib
