/*
 * Hands device components a connected controller interface, shared by connection string. A request
 * is turned into a connection string and a device id; under m_Lock it waits for any attempt on the
 * same string and is then answered from the failed or the interface cache. Only when neither
 * answers does it mark the string in m_Connecting, connect with the lock released, and file the
 * outcome under the lock again. Releasing an interface takes it out of the cache, so a later
 * request for its string can connect anew. Creating the factory also registers the component's
 * controller classes.
 */
#include "hardware/QVHardware/controller_factory.h"

#include "hardware/QVHardware/ccd/tricen_controller.h"
#include "hardware/QVHardware/connection_string.h"
#include "hardware/QVHardware/controller_interface.h"
#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/mono/mono_registration.h"
#include "hardware/QVHardware/fluorescence/fluorescence_registration.h"
#include "hardware/QVHardware/outside/outside_registration.h"
#include "hardware/QVHardware/qvhardware_library.h"
#include "hardware/QVSystemLib/qv_interfaces.h"
#include "platform/com/class_registry.h"
#include "platform/os/log.h"
#include "platform/os/text.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;

namespace {

const char* const kGetFunction = "CQVControllerFactory::GetControllerInterface";

}  // namespace

// A null list, a missing parameter, a value that is no object and an object without IQVSystemReqd
// all end in the same empty text, so a caller cannot tell these cases apart.
std::string QVDeviceUniqueId(IQVParameterList* list) {
    Variant value;
    if (!list || FAILED(list->GetParameterById(qv_pid_component_interface_ptr, value.put())) ||
        value.vt == VT_EMPTY)
        return {};
    if (FAILED(value.changeType(VT_UNKNOWN)) || !value.punkVal) return {};
    ComPtr<QVSYSTEMLIBLib::IQVSystemReqd> device;
    if (FAILED(kestrola::com::queryInterface(value.punkVal, device.put())) || !device) return {};
    kestrola::com::BSTR id = nullptr;
    if (FAILED(device->get_Uniqueid(&id))) return {};
    std::string text = kestrola::os::utf16ToCp1252(kestrola::com::bstrView(id));
    // The BSTR belongs to the caller of get_Uniqueid; it is freed only after its text has been
    // converted into a string of our own.
    kestrola::com::SysFreeString(id);
    return text;
}

CQVControllerFactory::CQVControllerFactory() : m_ErrHandler(1, nullptr) {
    m_ErrHandler.SetSourceFromCLSID(CLSID_QVControllerFactory);
    m_ErrHandler.SetDisplayMode(0);
    // The controller classes of this component join the selection.
    QVRegisterCCDControllers();
    QVRegisterMonoControllers();
    QVRegisterOutsideControllers();
    QVRegisterFluorescenceControllers();
    QVRegisterUSBFluorescenceControllers();
}

const kestrola::com::InterfaceInfo& CQVControllerFactory::dispatchInfo() {
    return qvControllerFactoryInfo();
}

HRESULT CQVControllerFactory::CreateSingleton(const kestrola::com::IID& iid, void** object) {
    // Lives as long as the component stays loaded.
    static CQVControllerFactory* const instance = [] {
        auto* factory = new CQVControllerFactory;
        // This reference is never given back, so the releases of clients cannot bring the count to
        // zero and delete the object the static still points to.
        factory->AddRef();
        return factory;
    }();
    return instance->QueryInterface(iid, object);
}

HRESULT CQVControllerFactory::fail(HRESULT hr, const char* function) {
    m_ErrHandler.Reset();
    m_ErrHandler.SetError(hr);
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.Report();
    m_ErrHandler.PostErrorInfo();
    return hr;
}

// Sets out only on success; an interface that fails to connect is released with created.
HRESULT CQVControllerFactory::connect(IQVParameterList* in, ComPtr<IQVControllerInterface>* out,
                                      bool* connectionFailed) {
    *connectionFailed = false;
    kestrola::com::CLSID clsid;
    HRESULT hr = kestrola::com::CLSIDFromProgID(kQVControllerInterfaceProgId, &clsid);
    ComPtr<IQVControllerInterface> created;
    if (SUCCEEDED(hr))
        hr = kestrola::com::CoCreateInstance(clsid, nullptr, kestrola::com::CLSCTX_ALL,
                                             IQVControllerInterface::iid, created.putVoid());
    if (SUCCEEDED(hr) && !created) hr = E_POINTER;
    if (FAILED(hr)) {
        // Not a failure of the connection: the failed-connection cache stays.
        fail(hr, kGetFunction);
        return hr;
    }
    hr = created->ConnectToController(in);
    if (FAILED(hr)) {
        *connectionFailed = true;
        return fail(hr, kGetFunction);
    }
    *out = std::move(created);
    return S_OK;
}

HRESULT CQVControllerFactory::GetControllerInterface(IQVParameterList* in,
                                                     IQVControllerInterface** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    try {
        const std::string connection = QVBuildConnectionString(in, QVConnectionStringUse::Factory);
        const std::string uniqueId = QVDeviceUniqueId(in);
        {
            std::unique_lock lock(m_Lock);
            // One connection attempt per string at a time; the others wait
            // for it and then see its outcome in the caches.
            m_ConnectDone.wait(lock, [&] { return m_Connecting.count(connection) == 0; });
            // The map is keyed by device id, with the string as value. Say A fails on X: the map
            // is {A: X}. B asks for X, matches by value, fails at once and is added: {A: X, B: X}.
            // When B asks again its id is a key, so the whole map is emptied and the request is no
            // longer refused here.
            if (m_Failed.count(uniqueId)) m_Failed.clear();
            for (const auto& [id, failedOn] : m_Failed) {
                if (failedOn != connection) continue;
                kestrola::os::logf(kestrola::os::LogLevel::debug, "QVHardware",
                                   "[%s] Already failed to connect on this comm setting[%s]\nFailing Automatically\n",
                                   kGetFunction, connection.c_str());
                m_Failed[uniqueId] = connection;
                return E_FAIL;
            }
            if (const auto it = m_Interfaces.find(connection); it != m_Interfaces.end())
                return it->second.copyTo(ppv);
            // From here on every way out has to erase the mark and notify, or later callers for
            // this string would wait forever.
            m_Connecting.insert(connection);
        }
        ComPtr<IQVControllerInterface> created;
        HRESULT hr = E_FAIL;
        bool connectionFailed = false;
        std::string found;
        try {
            hr = connect(in, &created, &connectionFailed);
            // The connection may have changed the list (the baud rate found).
            if (SUCCEEDED(hr)) found = QVBuildConnectionString(in, QVConnectionStringUse::Factory);
        } catch (...) {
            std::lock_guard lock(m_Lock);
            m_Connecting.erase(connection);
            m_ConnectDone.notify_all();
            throw;
        }
        ComPtr<IQVControllerInterface> handed;
        {
            std::lock_guard lock(m_Lock);
            m_Connecting.erase(connection);
            // A waiter has to get m_Lock back before it goes on, so it sees the caches as filled
            // below, though the notice comes first. All are woken because callers for different
            // strings wait on the same condition.
            m_ConnectDone.notify_all();
            if (SUCCEEDED(hr)) {
                // emplace keeps an entry that already exists: if a request that began with another
                // string has filed an interface under found, that one is handed out and the new
                // one is let go with created, after the lock. The copy in handed is taken under
                // the lock so that a release of the entry cannot end the object before copyTo.
                auto [it, inserted] = m_Interfaces.emplace(found, created);
                handed = it->second;
            } else if (connectionFailed) {
                m_Failed[uniqueId] = connection;
            }
        }
        if (FAILED(hr)) return hr;
        return handed.copyTo(ppv);
    } catch (const _com_error& error) {
        m_ErrHandler.Reset();
        m_ErrHandler.SetFromComError(error);
        m_ErrHandler.AddFunctionName(kGetFunction);
        m_ErrHandler.Report();
        m_ErrHandler.PostErrorInfo();
        return error.Error();
    }
}

HRESULT CQVControllerFactory::ReleaseControllerInterface(IQVControllerInterface** ppv) {
    if (!ppv) return S_OK;
    // Only the entry goes: the devices registered with the controller stay
    // registered, since others may still share it; they are let go with the
    // interface. Released outside the lock, as the last release of the
    // interface may release a device that comes back here.
    ComPtr<IQVControllerInterface> dropped;
    {
        std::lock_guard lock(m_Lock);
        for (auto it = m_Interfaces.begin(); it != m_Interfaces.end(); ++it) {
            if (it->second.get() != *ppv) continue;
            dropped = std::move(it->second);
            m_Interfaces.erase(it);
            break;
        }
    }
    return S_OK;
}

std::set<std::string> CQVControllerFactory::CachedConnections() {
    std::lock_guard lock(m_Lock);
    std::set<std::string> names;
    for (const auto& entry : m_Interfaces) names.insert(entry.first);
    return names;
}

std::map<std::string, std::string> CQVControllerFactory::FailedConnections() {
    std::lock_guard lock(m_Lock);
    return m_Failed;
}

void CQVControllerFactory::ResetForTests() {
    // Declared before the lock guard, so destroyed after it: the interfaces are released with
    // m_Lock free. Marks in m_Connecting stay, since the attempts under way erase their own.
    std::map<std::string, ComPtr<IQVControllerInterface>> dropped;
    std::lock_guard lock(m_Lock);
    dropped.swap(m_Interfaces);
    m_Failed.clear();
}
