#pragma once
// The two interfaces through which a device component reaches its instrument
// controller: the controller factory (class "QVHardware.QVControllerFactory")
// and the controller interface it hands out.
//
// Calling order expected of a device component: GetControllerInterface once
// when it opens its connection; ReleaseControllerInterface with the same
// pointer, then its own release of the pointer, when it closes. The factory's
// cache holds no reference, so the release call must come before the last
// reference goes.

#include "hardware/QVHardware/parameter_list.h"
#include "platform/com/dispatch.h"

inline constexpr const char16_t* kQVControllerFactoryProgId = u"QVHardware.QVControllerFactory";
inline constexpr const char16_t* kQVParameterListProgId = u"QVHardware.QVParameterList";

struct IQVControllerInterface : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{0412ED31-429C-414A-847D-7772D5ED1E53}");
    using Base = kestrola::com::IDispatch;
    virtual HRESULT ConnectToController(IQVParameterList* inParams) = 0;
    // Runs one standard command; an unhandled command or a hardware failure
    // is an error status.
    virtual HRESULT ExecuteCommandEx(qvStdCmdSet cmd, IQVParameterList* inParams,
                                     IQVParameterList* outParams) = 0;
    virtual HRESULT get_PassThruTerminatingSendChar(kestrola::com::BSTR* pVal) = 0;
    virtual HRESULT put_PassThruTerminatingSendChar(kestrola::com::BSTR newVal) = 0;
    virtual HRESULT get_PassThruTerminatingReadChar(kestrola::com::BSTR* pVal) = 0;
    virtual HRESULT put_PassThruTerminatingReadChar(kestrola::com::BSTR newVal) = 0;
    virtual HRESULT ExecuteCommandAsync(qvStdCmdSet cmd, IQVParameterList* inParams,
                                        IQVParameterList* outParams) = 0;
    // The controller may then call the component's IQVExperimentRequired.
    virtual HRESULT AddControlledDevice(kestrola::com::IUnknown* controlledDeviceInterface) = 0;
    virtual HRESULT ControllerConfigure() = 0;
};

struct IQVControllerFactory : kestrola::com::IDispatch {
    static constexpr kestrola::com::IID iid =
        kestrola::com::makeGuid("{61421ED6-BC08-47B0-9D56-F8885D5980FB}");
    using Base = kestrola::com::IDispatch;
    // Builds or finds the controller for the connection the list describes;
    // *ppv holds a reference the caller owns.
    virtual HRESULT GetControllerInterface(IQVParameterList* inParams,
                                           IQVControllerInterface** ppv) = 0;
    // Forgets the cache entry of that controller; neither releases it nor
    // changes *ppv. S_OK in every case.
    virtual HRESULT ReleaseControllerInterface(IQVControllerInterface** ppv) = 0;
};
