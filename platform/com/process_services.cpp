#include "platform/com/process_services.h"

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/com/error_info.h"
#include "platform/com/thread_dispatcher.h"

namespace kestrola::com {

namespace {

struct ThreadState {
    ComPtr<IErrorInfo> error;
    std::shared_ptr<ThreadDispatcher> dispatcher;
    ~ThreadState() {
        if (dispatcher) dispatcher->close();
    }
};

ThreadState& threadState() {
    static thread_local ThreadState state;
    return state;
}

class LocalServices final : public ProcessServices {
public:
    void setErrorInfo(IErrorInfo* record) override { threadState().error = record; }
    IErrorInfo* takeErrorInfo() override { return threadState().error.detach(); }

    ThreadDispatcher& currentDispatcher() override {
        auto& slot = threadState().dispatcher;
        if (!slot) slot = std::make_shared<ThreadDispatcher>();
        return *slot;
    }

    HRESULT createInstance(REFCLSID clsid, IUnknown* outer, REFIID iid, void** object) override {
        return ClassRegistry::instance().createInstance(clsid, outer, iid, object);
    }
    HRESULT getClassObject(REFCLSID clsid, REFIID iid, void** object) override {
        return ClassRegistry::instance().getClassObject(clsid, iid, object);
    }
    HRESULT clsidFromProgId(const char16_t* progId, CLSID* clsid) override {
        return ClassRegistry::instance().clsidFromProgId(progId, clsid);
    }
    HRESULT writeClassRegistration(const ClassRegistration& registration,
                                   const char* library) override {
        if (!library) return E_INVALIDARG;
        return ClassRegistry::instance().writeRegistration(registration, library);
    }
    HRESULT removeClassRegistration(const ClassRegistration& registration) override {
        return ClassRegistry::instance().removeRegistration(registration);
    }
    HRESULT writeTypeLibraryRegistration(const TypeLibraryInfo& library,
                                         const char* file) override {
        if (!file) return E_INVALIDARG;
        return ClassRegistry::instance().writeTypeLibraryRegistration(library, file);
    }
    HRESULT removeTypeLibraryRegistration(const TypeLibraryInfo& library) override {
        return ClassRegistry::instance().removeTypeLibraryRegistration(library);
    }

    void vouchForAddress(const void* address, uint32_t kind, bool live) override {
        if (!address) return;
        std::lock_guard guard(vouchedLock_);
        if (live)
            vouched_.emplace(address, kind);
        else
            vouched_.erase({address, kind});
    }
    bool isVouchedAddress(const void* address, uint32_t kind) override {
        std::lock_guard guard(vouchedLock_);
        return vouched_.count({address, kind}) != 0;
    }

    HRESULT writeAppIdRegistration(const AppIdRegistration& registration,
                                   const char* library) override {
        if (!library) return E_INVALIDARG;
        return ClassRegistry::instance().writeAppIdRegistration(registration, library);
    }
    HRESULT removeAppIdRegistration(const AppIdRegistration& registration,
                                    const char* library) override {
        if (!library) return E_INVALIDARG;
        return ClassRegistry::instance().removeAppIdRegistration(registration, library);
    }

    HRESULT registerActiveObject(IUnknown* object, REFCLSID clsid, uint32_t,
                                 uint32_t* cookie) override {
        if (!object || !cookie) return E_INVALIDARG;
        std::lock_guard guard(runningLock_);
        const uint32_t next = ++lastCookie_;
        running_.push_back({next, clsid, ComPtr<IUnknown>(object)});
        *cookie = next;
        return S_OK;
    }
    HRESULT getActiveObject(REFCLSID clsid, IUnknown** object) override {
        if (!object) return E_INVALIDARG;
        *object = nullptr;
        std::lock_guard guard(runningLock_);
        // The latest registration of a class is the one found.
        for (auto it = running_.rbegin(); it != running_.rend(); ++it)
            if (it->clsid == clsid) {
                *object = ComPtr<IUnknown>(it->object).detach();
                return S_OK;
            }
        return MK_E_UNAVAILABLE;
    }
    HRESULT revokeActiveObject(uint32_t cookie) override {
        ComPtr<IUnknown> released;  // let go outside the lock
        {
            std::lock_guard guard(runningLock_);
            for (auto it = running_.begin(); it != running_.end(); ++it)
                if (it->cookie == cookie) {
                    released = std::move(it->object);
                    running_.erase(it);
                    return S_OK;
                }
        }
        return E_INVALIDARG;
    }

private:
    struct Running {
        uint32_t cookie;
        CLSID clsid;
        ComPtr<IUnknown> object;
    };
    std::mutex runningLock_;
    std::vector<Running> running_;
    uint32_t lastCookie_ = 0;
    std::mutex vouchedLock_;
    std::set<std::pair<const void*, uint32_t>> vouched_;
};

std::atomic<ProcessServices*> attached{nullptr};

}  // namespace

ProcessServices& localProcessServices() {
    static LocalServices services;
    return services;
}

ProcessServices& processServices() {
    ProcessServices* host = attached.load(std::memory_order_acquire);
    return host ? *host : localProcessServices();
}

void attachProcessServices(ProcessServices* host) {
    attached.store(host == &localProcessServices() ? nullptr : host, std::memory_order_release);
}

}  // namespace kestrola::com
