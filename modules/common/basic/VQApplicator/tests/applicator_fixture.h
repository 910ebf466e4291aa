/*
 * Builds a complete program inside an emptied test folder, loads the module into it and gives the
 * tests short ways to create data, run hooks and send commands. The constructor redirects the
 * folders, then sets up the subsystems, the workers and the recording widget service, and loads
 * the module last; the destructor takes this down again. Build lends a recorder to the shared
 * widget service for one hook call, and Oper uses such a recording to find the command binding
 * that it then calls directly.
 */
#pragma once
// The assembled program with the staged data manager, reached only through
// the root as another module would. Commands reach CVQDataManager::Oper the
// way the widget system does: through the bindings a panel declares.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/testing/panel_checks.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/assembly/testing/assembled_root.h"
#include "app/assembly/testing/number_blocks.h"
#include "app/assembly/subsystems.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/core/worker_pool.h"
#include "app/data/tree_values.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

using kestrola::testing::RecordingWidger;

// Hands builder hooks the recording widget service of the pass being run.
using TestWidgetService = kestrola::testing::TestWidgetService;

using kestrola::testing::FloatsOf;
using kestrola::testing::SetFloats;

class ApplicatorTest : public kestrola::testing::AssembledRootFixture {
protected:
    ApplicatorTest() : AssembledRootFixture("applicator") {
        // Files left by an earlier run could otherwise satisfy a check that this test wrote them.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "user");
        kestrola::os::setUserDataFolderForTests(folder / "user");
        kestrola::os::setTempBaseForTests(folder / "tmp");
        std::filesystem::create_directories(folder / "tmp");
        kestrola::os::clearIniCacheForTests();
        root.SetContexts(&contexts);
        root.Runner().SetFolders(Wide(KESTROLA_STAGE_DIR) + u"/", Wide(KESTROLA_STAGE_DIR) + u"/");
        root.Runner().SetTempFolder(Wide(folder / "temp") + u"/");
        std::filesystem::create_directories(folder / "temp");
        subsystems = std::make_unique<CVQSubsystems>(root);
        subsystems->SetUp(gui);
        pool = std::make_unique<CVQWorkerPool>(&root);
        pool->Register(root.Calls());
        VQHeadlessPrompt().ClearLog();
        // The answer 0 is neither IDYES nor IDNO; a test that needs one of them sets it before it
        // triggers the question.
        VQHeadlessPrompt().SetFixedAnswer(0);
        // Works on a copy and writes it back, so the widget service is replaced and the other
        // services stay as they were.
        VQServices services = root.Services();
        services.pWidgets = &widgets;
        root.SetServices(services);
        // Loads the module: its first call registers the hooks.
        root.Host().LoadModule("VQApplicator", gui, 0, true);
    }
    ~ApplicatorTest() override {
        VQHeadlessPrompt().SetFixedAnswer(0);
        // The quit word is set before the join, so that the workers are told to end before the
        // wait for them begins. Pool and subsystems both refer to the root, which belongs to the
        // base class and outlives them.
        root.Runner().m_QuitWord = 1;
        EXPECT_TRUE(pool->Join(10000));
        pool.reset();
        subsystems.reset();
        kestrola::os::setTempBaseForTests({});
        kestrola::testing::RestoreProcessState(folder);
    }

    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    std::u16string FileName(const char* name) const { return Wide(folder / name); }
    std::filesystem::path Path(const char* name) const { return folder / name; }
    // The nodes returned here and below act as handles into the tree: assigning through them
    // changes the program's state, even from a const method.
    CVQVar Data() const { return *gui->m_pCurrVars; }
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"]["VQApplicator"]; }
    CVQVar Locals() const { return Data()["Locals"]["VQApplicator"]; }
    CVQVar DataNode(int32_t id) const { return Data()["Datas"][id]; }
    // Areas are keyed by the name key of their name, as "ActArea" names them.
    static int32_t AreaKey(int32_t n) {
        // The hash is cast to a signed key, which may be negative. For n = 0 the text hashed is
        // "Area0".
        return static_cast<int32_t>(GetHash(("Area" + std::to_string(n)).c_str()));
    }
    CVQVar Area(int32_t n) const { return Data()["Areas"][AreaKey(n)]; }
    // Stores the hashed key rather than n, so that it matches the key under which Area(n) finds
    // its node.
    void SetActiveArea(int32_t n) const { Data()["ActArea"] = AreaKey(n); }
    void SetMouseArea(int32_t n) const { Data()["MouseArea"] = AreaKey(n); }

    static std::string Text(const CVQVar& node) { return node.GetString().c_str(); }
    static std::string WText(const CVQVar& node) {
        return kestrola::os::utf16ToUtf8(node.GetWString().c_str());
    }

    int32_t NewData(const char* type) {
        int32_t id = -1;
        module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        DataNode(id)["Type"] = type;
        return id;
    }
    // A data of the given axes: axis 1 values, further axes, and the intensities.
    int32_t NewMatrix(const char* type, const std::vector<std::vector<float>>& axes,
                      const std::vector<float>& values) {
        const int32_t id = NewData(type);
        // Axis 0 holds the intensities and the given axes follow from 1: axes {{1, 2}} with values
        // {3, 4} put 3, 4 in axis 0 and 1, 2 in axis 1. The lengths are not compared here, so the
        // caller has to make them fit.
        SetFloats(DataNode(id)["Matrix"]["Axis"][0]["Values"], values);
        for (size_t a = 0; a < axes.size(); ++a)
            SetFloats(DataNode(id)["Matrix"]["Axis"][static_cast<int32_t>(a + 1)]["Values"],
                      axes[a]);
        return id;
    }

    // "LoadSave" of the data manager.
    int32_t LoadSave(int32_t mode, int32_t* id, const std::u16string& file) {
        // The parameter needs a writable pointer, so a local copy is passed; it lives until the
        // call has returned.
        std::u16string name = file;
        CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar::ByPointer(VQ_INT, id), "FileName",
                          CVQPar::ByPointer(VQ_WTEXT, name.data()));
        return module->CallModule("VQApplicator", "LoadSave", &params, gui, 0);
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::string bytes;
        kestrola::os::readWholeFile(path, bytes);
        return bytes;
    }
    static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
        kestrola::os::writeWholeFile(path, bytes);
    }

    // Runs a builder hook of the module with a recording widget service.
    RecordingWidger Build(const char* hook) {
        // The service points to this local recorder just for the duration of the hook call and is
        // reset before the recorder is returned. Pointers obtained from Find belong to the
        // returned object, so a test must keep it while using them.
        RecordingWidger widger;
        widgets.current = &widger;
        root.Host().CallHooks(hook, 0, 0, gui, 0, 0, 0);
        widgets.current = nullptr;
        EXPECT_EQ(kestrola::testing::PanesBesideTheirButtons(widger.widgets),
                  std::vector<std::string>{})
            << hook;
        return widger;
    }
    // CVQDataManager::Oper as the data toolbar binds it.
    int32_t Oper(int32_t code, int32_t argument, CVQStatus* ctx = nullptr) {
        if (!oper.method) {
            RecordingWidger bar = Build("TopToolBar");
            const RecordingWidger::Widget* close = bar.Find("Close active data");
            EXPECT_NE(close, nullptr);
            if (!close) return E_FAIL;
            // Keeps a copy, because the recording ends with this block. The button serves for its
            // method and object alone: code and argument come from the caller, so Oper(65, 0) runs
            // code 65 through the binding of "Close active data".
            oper = *close;
        }
        return oper.method(oper.object, code, argument, ctx ? ctx : gui);
    }

    TestWidgetService widgets;
    std::unique_ptr<CVQSubsystems> subsystems;
    std::unique_ptr<CVQWorkerPool> pool;
    IVQRoot* module = &root;
    RecordingWidger::Widget oper{};
};
