// Two runs at once, each with its own control bound to its own context:
// a stand-in control under the control's ProgID reports the context that
// its InitNA bound, so a run that reaches another run's binding shows.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/com/class_factory.h"
#include "platform/com/object.h"
#include "scripter_fixture.h"

namespace {

namespace com = kestrola::com;
using namespace std::chrono_literals;

constexpr com::CLSID kControlClsid = com::makeGuid("{084B94EF-4DA1-4964-A142-6AD6C4B3E1C9}");

// Members: Context (the bound context's run id), Go (waits, bounded, for
// the test's signal and answers it), Report value (kept in order).
class ContextProbe final : public com::Object<com::IDispatch> {
public:
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline int32_t go = 0;       // under lock
    static inline int32_t waiting = 0;  // scripts inside Go, under lock
    static inline std::vector<int32_t> reports;

    // The test's side of Go.
    static void Go() {
        std::lock_guard guard(lock);
        go = 1;
        changed.notify_all();
    }
    static bool WaitForWaitingScript() {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [] { return waiting > 0; });
    }

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(com::REFIID, const char16_t* const* names, uint32_t count, com::LCID,
                          com::DISPID* ids) override {
        for (uint32_t i = 0; i < count; ++i) {
            const std::u16string name = kestrola::os::toLowerUtf16(names[i]);
            ids[i] = name == u"context" ? 1 : name == u"go" ? 2 : name == u"report" ? 3 : -1;
            if (ids[i] < 0) return DISP_E_UNKNOWNNAME;
        }
        return S_OK;
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t, com::DISPPARAMS* params,
                   com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
        const uint32_t n = params ? params->cArgs : 0;
        if (id == 100 && n == 2) {
            bound = reinterpret_cast<CVQStatus*>(static_cast<intptr_t>(params->rgvarg[0].llVal));
            return S_OK;
        }
        if (result) com::VariantClear(result);
        if (id == 1 && result) {
            result->vt = VT_I4;
            result->lVal = bound ? bound->m_nRunID : -1;
        } else if (id == 2 && result) {
            std::unique_lock guard(lock);
            ++waiting;
            changed.notify_all();
            changed.wait_for(guard, std::chrono::seconds(10), [] { return go != 0; });
            --waiting;
            result->vt = VT_I4;
            result->lVal = go;
        } else if (id == 3 && n == 1) {
            com::VARIANT value;
            com::VariantChangeType(&value, &params->rgvarg[0], 0, VT_I4);
            std::lock_guard guard(lock);
            reports.push_back(value.lVal);
        }
        return S_OK;
    }

private:
    CVQStatus* bound = nullptr;
};

class RunContextTest : public ScripterTest {
protected:
    RunContextTest() {
        std::lock_guard guard(ContextProbe::lock);
        ContextProbe::go = 0;
        ContextProbe::waiting = 0;
        ContextProbe::reports.clear();
        com::ClassRegistration registration{kControlClsid, u"VQAutomation.VQAutomationCtrl.1",
                                            nullptr,       nullptr,
                                            u"Apartment",  com::GUID{}};
        com::ClassRegistry::instance().registerClass(registration, [](com::REFIID iid, void** out) {
            return com::createObjectAs<ContextProbe>(iid, out);
        });
    }
    ~RunContextTest() override { com::ClassRegistry::instance().revokeClass(kControlClsid); }
};

TEST_F(RunContextTest, AnEditorRunAndATriggerRunEachKeepTheirOwnBinding) {
    LoadModule();
    CVQStatus editor = *gui;
    editor.m_nRunID = 101;
    CVQStatus trigger = *gui;
    trigger.m_nRunID = 202;
    Vouch(&editor, true);
    Vouch(&trigger, true);
    const auto first = WriteScript("first.vbs",
                                   "g = Kestrola.Go\n"
                                   "Kestrola.Report Kestrola.Context\n");
    const auto second = WriteScript("second.vbs", "Kestrola.Report Kestrola.Context\n");
    std::thread run([&] { RunFile(first, &editor); });
    EXPECT_TRUE(ContextProbe::WaitForWaitingScript());
    // The trigger script starts, binds and ends while the first one still runs.
    RunFile(second, &trigger);
    ContextProbe::Go();
    run.join();
    EXPECT_EQ(ContextProbe::reports, (std::vector<int32_t>{202, 101}));
}

}  // namespace
