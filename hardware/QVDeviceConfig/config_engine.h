#pragma once
// The outside configuration engine ("Configure.ConfigEngine") that loads a
// ".qvc" configuration file. It is not part of this system; the wizard knows
// only its interface identifier and that its 24th own method (vtable slot 30,
// after IUnknown and IDispatch) takes the file's path. The slots before it
// are kept so that the position is the engine's own.

#include "platform/com/dispatch.h"

struct IQVConfigEngine : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid = kestrola::com::makeGuid("{A76C1BA0-A173-40EE-A2BE-886F94CFA5CB}");
    using Base = kestrola::com::IDispatch;
    virtual HRESULT Reserved1() = 0;
    virtual HRESULT Reserved2() = 0;
    virtual HRESULT Reserved3() = 0;
    virtual HRESULT Reserved4() = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    virtual HRESULT Reserved10() = 0;
    virtual HRESULT Reserved11() = 0;
    virtual HRESULT Reserved12() = 0;
    virtual HRESULT Reserved13() = 0;
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;
    virtual HRESULT Reserved16() = 0;
    virtual HRESULT Reserved17() = 0;
    virtual HRESULT Reserved18() = 0;
    virtual HRESULT Reserved19() = 0;
    virtual HRESULT Reserved20() = 0;
    virtual HRESULT Reserved21() = 0;
    virtual HRESULT Reserved22() = 0;
    virtual HRESULT Reserved23() = 0;
    virtual HRESULT LoadConfigurationFile(kestrola::com::BSTR path) = 0;
};
