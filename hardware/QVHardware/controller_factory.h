#pragma once
// QVControllerFactory, the process-wide entry through which device components
// reach their controllers. Devices whose parameter lists name the same
// connection share one connected controller interface; a connection on which
// a device failed fails at once for the others until a device that failed
// asks again.
//
// The caches are guarded by one lock, never held while a connection runs.
// The interface cache holds a reference on each interface until
// ReleaseControllerInterface names it, so an entry never outlives its
// object. While one caller connects on a connection string, other callers
// for that string wait for its outcome instead of opening the same port.

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "hardware/QVHardware/controller_interfaces.h"
#include "hardware/support/qv_err_handler.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

class CQVControllerFactory final
    : public kestrola::com::Object<
          kestrola::com::DispatchImpl<IQVControllerFactory, CQVControllerFactory>,
          kestrola::com::SupportErrorInfoImpl<IQVControllerFactory::iid>> {
public:
    CQVControllerFactory();
    static const kestrola::com::InterfaceInfo& dispatchInfo();
    // The class object's creation: every request gets the one instance.
    static HRESULT CreateSingleton(const kestrola::com::IID& iid, void** object);

    HRESULT GetControllerInterface(IQVParameterList* inParams,
                                   IQVControllerInterface** ppv) override;
    HRESULT ReleaseControllerInterface(IQVControllerInterface** ppv) override;

    // For tests: the connection strings with a cached interface, and the
    // failed-connection cache (unique id -> connection string).
    std::set<std::string> CachedConnections();
    std::map<std::string, std::string> FailedConnections();
    // Forgets both caches (a test's fresh start).
    void ResetForTests();

private:
    HRESULT fail(HRESULT hr, const char* function);
    // Makes and connects a new interface; the caller holds no lock.
    HRESULT connect(IQVParameterList* in, kestrola::com::ComPtr<IQVControllerInterface>* out,
                    bool* connectionFailed);

    std::mutex m_Lock;
    std::condition_variable m_ConnectDone;
    std::map<std::string, kestrola::com::ComPtr<IQVControllerInterface>> m_Interfaces;
    std::map<std::string, std::string> m_Failed;
    std::set<std::string> m_Connecting;
    CQVErrHandler m_ErrHandler;
};

// The unique id of the device component named in the list (its
// IQVSystemReqd Uniqueid), or empty text.
std::string QVDeviceUniqueId(IQVParameterList* list);
