#pragma once
// What the link modules' tests share: the assembled program with the
// module's own code started in this process (so that the dialog answers of
// the test reach it), a widget service that keeps the commands the builders
// bind, a spectrum to hand out, and the stand-in program's record.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/module_test_world.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/modules/module_host.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "platform/ui/file_dialog.h"
#include "sdk/name_key.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_widger.h"

namespace fs = std::filesystem;

extern "C" int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params, CVQStatus* ctx);

// A widget service that keeps what the builders declare, with the commands they bind.
class CommandRecorder final : public kestrola::testing::RecordingWidger,
                              public kestrola::testing::TestWidgetService {
public:
    CommandRecorder() { current = this; }
};

class LinkTest : public ::testing::Test {
protected:
    explicit LinkTest(const char* module) : m_nKey(static_cast<int32_t>(GetHash(module))) {
        ResetTreeStateForTests();
        kestrola::testing::PrepareModuleFolders(folder);
        ::setenv("KESTROLA_LINK_RECORD", record.c_str(), 1);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        gui = world->Gui();
        VQServices services = world->Root().Services();
        services.pWidgets = &recorder;
        world->Root().SetServices(services);
        // The module's own code runs in this program (so that the dialog
        // answers of the test reach it), started as the host starts it.
        EXPECT_EQ(VQEntryPoint(&world->Root(), Key(), nullptr, gui), 0);
        gui->m_pBusyWord->store(4);  // a spectrum is active
    }
    ~LinkTest() override {
        VQServices services = world->Root().Services();
        services.pWidgets = nullptr;
        world->Root().SetServices(services);
        EXPECT_TRUE(world->EndWorkers());
        world.reset();
        ::unsetenv("KESTROLA_LINK_RECORD");
        kestrola::os::resetFolderMapForTests();
        kestrola::os::clearIniCacheForTests();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    int32_t Key() const { return m_nKey; }
    CVQVar Data() const { return *gui->m_pCurrVars; }
    CVQVar Setup() const { return (*gui->m_pConfigVars)["Setup"][Key()]; }
    int32_t NewSpectrum() {
        int32_t id = -1;
        world->Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "Spectrum";
        std::vector<float> y(64), x(64);
        for (int32_t i = 0; i < 64; ++i) {
            y[i] = static_cast<float>(i * i);
            x[i] = 100.0f + i;
        }
        for (auto [axis, values] : {std::pair{0, &y}, std::pair{1, &x}}) {
            BlockAccess block(data["Matrix"]["Axis"][axis]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, 64);
            std::copy(values->begin(), values->end(), block.floats());
        }
        Data()["ActData1"] = id;
        return id;
    }
    // Builds the top bar and presses the control bound to the command text;
    // the command's answer (E_NOTIMPL when nothing is bound to it).
    int32_t Press(const char* command, uint32_t* flags = nullptr) {
        recorder.widgets.clear();
        world->Root().Runner().m_Host.CallHooks("CustomTopBar", 0, 0, gui, 0, 0, 0);
        const int32_t key = static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(Key()));
        const auto* found = recorder.BoundTo(key);
        if (!found) return E_NOTIMPL;
        if (flags) *flags = found->flags;
        const CommandRecorder::Widget bound = *found;  // the command may build again
        return bound.method(bound.object, bound.p1, bound.p2, gui);
    }
    // The stand-in's record lines once there are count of them. The wait
    // wakes when a stand-in closes the record after writing its line (the
    // watch is set before the first read, so no line slips past); the limit
    // only ends a wait for a program that never ran.
    std::vector<std::string> Records(size_t count) {
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (watch >= 0) ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        std::vector<std::string> lines;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            lines.clear();
            std::ifstream in(record);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= count || watch < 0) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
            alignas(inotify_event) char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
        if (watch >= 0) ::close(watch);
        return lines;
    }

    const fs::path folder = fs::temp_directory_path() /
                            ("kestrola-spectralid-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    const fs::path record = folder / "record.txt";
    CommandRecorder recorder;
    std::unique_ptr<CVQModuleWorld> world;
    CVQStatus* gui = nullptr;
    int32_t m_nKey;
};

