/*
 * Gives each AutomationTest a program of its own over a scratch folder, so that a test starts from
 * reset process state and takes its files away at the end. Construction follows the member order:
 * static state is reset, the folder is named, the world is built, root and gui are taken from it,
 * and only then does the constructor body vouch for their addresses and bind the control. The
 * destructor lets go of the control first and the world after it. The data helpers read through
 * the bound control, while an EventObserver is installed on the root by the tests that want to
 * record or refuse events.
 */
#pragma once
// The assembled program (real root, trees and data documents, the staged
// file module) with a control bound to it through InitNA, as the program's
// script host binds it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_state.h"
#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/host_bridge.h"
#include "platform/com/bstr.h"
#include "platform/com/process_services.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"

namespace automation_test {

using namespace kestrola::com;
using VQAUTOMATIONLib::CVQAutomationCtrl;

// An automation string that frees itself.
struct Text {
    explicit Text(std::u16string_view s) : b(allocBstr(s)) {}
    explicit Text(const char* s) : Text(kestrola::os::utf8ToUtf16(s)) {}
    ~Text() { SysFreeString(b); }
    // A copy would hold the same b, and both destructors would free it.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    // Only lends the string: with a temporary such as Text(name) in a call, it is freed at the end
    // of that full expression.
    operator BSTR() const { return b; }
    BSTR b;
};

// An array of VARIANT doubles.
inline Variant Doubles(const std::vector<double>& values) {
    Variant v;
    VQAUTOMATIONLib::CVQSafeArray array(&v, static_cast<uint32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) VQAUTOMATIONLib::SetDouble(array[i], values[i]);
    return v;
}

// Anything but an array of VARIANTs gives an empty vector, just as an array without elements does,
// so a test that must tell the two apart checks vt as well.
inline std::vector<double> DoublesOf(const VARIANT& v) {
    std::vector<double> out;
    if (v.vt != (VT_ARRAY | VT_VARIANT)) return out;
    VQAUTOMATIONLib::CVQArrayElements elements(v.parray);
    for (uint64_t i = 0; i < elements.Count(); ++i) out.push_back(elements.Double(i));
    return out;
}

struct CleanProcess {
    CleanProcess() {
        ResetTreeStateForTests();
        CVQParser::ResetProcessState();
    }
};

// The program's twelve call contexts, as general call 34 hands out their table.
struct ContextTable {
    CVQStatus* table = nullptr;
    // Needs the table to be filled, and i from 0 to CVQCallContexts::kContexts - 1.
    CVQStatus* Context(int32_t i) const { return table + i; }
};

class AutomationTest : public ::testing::Test {
protected:
    AutomationTest() : AutomationTest(KESTROLA_STAGE_DIR) {}
    // The program over another module tree (the stand-in sequencer's).
    explicit AutomationTest(const std::filesystem::path& tree) : world(MakeWorld(folder, tree)) {
        // Drops what was logged while the world was built, so a test counts only later prompts.
        VQHeadlessPrompt().ClearLog();
        CVQStatus copy = *gui;
        // Fills contexts.table, which is null until here and which Vouch walks next.
        root.RootCall(VQR_GET_CONTEXT, &copy, 0, 0, &contexts.table, nullptr, nullptr, nullptr);
        // Must come before InitNA, which answers -1 for a root or context nobody has vouched for.
        Vouch(true);
        control = makeObject<CVQAutomationCtrl>();
        // A value InitNA does not give on success, so the check for 0 also fails if the result is
        // never written.
        int32_t result = -99;
        EXPECT_EQ(control->InitNA(Address(&root), Address(gui), &result), S_OK);
        EXPECT_EQ(result, 0);
    }
    ~AutomationTest() override {
        control.reset();
        // Withdraws the addresses while the context table can still be walked; it comes from the
        // world that is reset below.
        Vouch(false);
        VQAUTOMATIONLib::ResetLibraryBindingForTests();
        // From here on root and gui dangle, so nothing below may use them.
        world.reset();
        CVQParser::ResetProcessState();
        kestrola::os::resetFolderMapForTests();
        kestrola::os::clearIniCacheForTests();
        // With an error code, remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static int64_t Address(const void* p) {
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
    }
    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    // The assembled program over a scratch user folder, with the staged modules.
    static std::unique_ptr<CVQModuleWorld> MakeWorld(const std::filesystem::path& folder,
                                                     const std::filesystem::path& tree) {
        // Clears what a run with the same process ID and test name may have left behind.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "user");
        std::filesystem::create_directories(folder / "temp");
        // Set before the world is built, so that the program already starts with the scratch user
        // folder.
        kestrola::os::setUserDataFolderForTests(folder / "user");
        kestrola::os::clearIniCacheForTests();
        return std::make_unique<CVQModuleWorld>(Wide(tree) + u"/",
                                                Wide(folder / "temp") + u"/");
    }

    void Vouch(bool live) {
        auto& services = processServices();
        services.vouchForAddress(static_cast<IVQRoot*>(&root), kVouchedRoot, live);
        for (int32_t i = 0; i < CVQCallContexts::kContexts; ++i)
            services.vouchForAddress(contexts.Context(i), kVouchedCallContext, live);
    }

    CVQVar Data() { return control->CurrentData(); }
    // Looking up an ID of no item creates none: Exists() on the node is then false.
    CVQVar DataNode(int32_t id) { return Data()["Datas"][id]; }

    // Returns void because ASSERT_NE needs it; a failed assertion leaves only this helper, and the
    // calling test runs on.
    static void SetFloats(const CVQVar& node, const std::vector<float>& values) {
        void* block = nullptr;
        const int32_t n = static_cast<int32_t>(values.size());
        node.Call(VQ_FLOAT, &block, n, VQT_NEW_BLOCK);
        ASSERT_NE(block, nullptr);
        std::copy(values.begin(), values.end(), static_cast<float*>(block));
        node.Release(block, VQT_NEW_BLOCK);
    }
    // The values are copied out before the block is released; a node that gives no block yields an
    // empty vector.
    static std::vector<float> FloatsOf(const CVQVar& node) {
        void* block = nullptr;
        const int32_t n = node.Call(VQ_FLOAT, &block, 0, VQT_GET_BLOCK);
        if (!block) return {};
        std::vector<float> out(static_cast<float*>(block), static_cast<float*>(block) + n);
        node.Release(block, VQT_GET_BLOCK);
        return out;
    }

    // A new data item of `lines` spectra of `points` values: value k of line
    // i is i * 10000 + k, the x axis runs 500, 501, ...
    int32_t NewData(int32_t lines, int32_t points) {
        // Stays -1 if no ID is handed out; EXPECT_EQ records that without stopping the test.
        int32_t id = -1;
        EXPECT_EQ(root.DataOperation(VQD_NEW_ID, 0, control->Status(), nullptr, &id, 0, nullptr,
                                     nullptr, nullptr),
                  S_OK);
        const CVQVar data = DataNode(id);
        data["Type"] = lines > 1 ? "SpIm" : "Spectrum";
        data["Title"] = u"fixture";
        std::vector<float> x, y, rows;
        for (int32_t k = 0; k < points; ++k) x.push_back(500.0f + static_cast<float>(k));
        for (int32_t i = 0; i < lines; ++i)
            for (int32_t k = 0; k < points; ++k) y.push_back(static_cast<float>(i * 10000 + k));
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        SetFloats(data["Matrix"]["Axis"][0]["Values"], y);
        // Only an item of several lines gets a third axis, holding the line numbers 0, 1, 2 and so
        // on.
        if (lines > 1) {
            for (int32_t i = 0; i < lines; ++i) rows.push_back(static_cast<float>(i));
            SetFloats(data["Matrix"]["Axis"][2]["Values"], rows);
        }
        return id;
    }

    // Checks the HRESULT here and returns the control's own result, which need not be 0 when a
    // value was read: one test expects -7 along with the 3.5 it stored.
    int32_t Get(int32_t id, const char* name, VARIANT* value) {
        int32_t result = 0;
        EXPECT_EQ(control->GetValue(id, Text(name), value, &result), S_OK) << name;
        return result;
    }
    int32_t Put(int32_t id, const char* name, VARIANT* value) {
        int32_t result = 0;
        EXPECT_EQ(control->PutValue(id, Text(name), value, &result), S_OK) << name;
        return result;
    }

    // Declared first so that its constructor runs before the world is built. The members below
    // depend on their order too: world needs folder, and root and gui need world.
    CleanProcess clean;
    // Process ID and test name keep test programs running side by side apart. current_test_info()
    // is null outside a running test, so the fixture can only be constructed by one.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("kestrola-automation-" + std::to_string(::getpid()) + "-" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<CVQModuleWorld> world;
    CVQRoot& root = world->Root();
    CVQStatus* gui = world->Gui();
    ContextTable contexts;
    ComPtr<CVQAutomationCtrl> control;
};

// Records the operation events the control sends and answers them.
struct EventObserver {
    struct Event {
        int32_t event = 0, value = 0;
        std::string detail, phase;
    };
    std::vector<Event> events;
    int32_t refuse = 0;  // refuse announcements (kind 32) with -1; file opens with 7

    // The answer travels through p1, not through the return value, which is 0 even for a refusal.
    // Refused events are recorded too, so Count includes them.
    static int32_t Proc(void* object, int32_t event, int32_t value, void* p1, void*, void* p3,
                        void* p4, CVQStatus*) {
        auto* self = static_cast<EventObserver*>(object);
        Event e{event, value, "", ""};
        if (event == 32) {
            e.detail = p3 ? static_cast<const char*>(p3) : "";
            e.phase = p4 ? static_cast<const char*>(p4) : "";
            // Only the "Start" phase can be refused; later phases of the same operation are just
            // recorded.
            if (self->refuse && p1 && e.phase == "Start") *static_cast<int32_t*>(p1) = -1;
        }
        if (event == 28 && self->refuse && p1) *static_cast<int32_t*>(p1) = 7;
        self->events.push_back(e);
        return 0;
    }
    // Passes this as the object that Proc casts back to EventObserver.
    void Install(IVQRoot* root, CVQStatus* ctx) { VQRegisterEventObserver(root, &Proc, this, ctx); }
    int32_t Count(int32_t event) const {
        int32_t n = 0;
        for (const auto& e : events) n += e.event == event;
        return n;
    }
};

}  // namespace automation_test
