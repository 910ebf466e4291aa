#pragma once
// The assembled program with the staged acquisition modules and the stand-in
// sequencer, as the tests of point detectors and meters use it: a module
// tree of its own (the loader takes no symbolic link out of the tree) with the staged basic and config modules and the stand-in,
// the test clock installed (so the modules' pauses pass at once), and a
// motor table with a simulated spectrometer, laser, shutters, instrument,
// grating and a "Detector" selector whose choices the test names.
// Header-only; tests that include it see the stage and the stand-in tree.

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "app/core/messages/user_prompt.h"
#include "platform/os/clock.h"
#include "platform/ui/testing/module_dialog_answers.h"
#include "sdk/vq_motor_codes.h"

namespace kestrola::acquisition_testing {

// The files of the shared objects this process has loaded, by device and
// inode: the loader takes a library at a file it has already loaded as that
// library, whatever its name.
inline std::set<std::pair<dev_t, ino_t>> LoadedObjectFiles() {
    std::set<std::pair<dev_t, ino_t>> files;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            struct stat file {};
            if (info->dlpi_name && *info->dlpi_name && ::stat(info->dlpi_name, &file) == 0)
                static_cast<std::set<std::pair<dev_t, ino_t>>*>(data)->insert({file.st_dev, file.st_ino});
            return 0;
        },
        &files);
    return files;
}

// Puts every file of `from` into `to`, replacing what stands there: copies,
// or with `linkLibraries` a hard link for each module library this process
// has not loaded (a sanitizer build's modules are hundreds of megabytes, and
// every test process beside this one makes its world too). Other files, which
// the program may write, are always copies. A file that cannot be placed
// fails the test's set-up with its reason, never leaves a module out unseen.
inline void LinkModules(const std::filesystem::path& from, const std::filesystem::path& to,
                        bool linkLibraries = false) {
    namespace fs = std::filesystem;
    fs::create_directories(to);
    if (!fs::is_directory(from)) return;
    const std::set<std::pair<dev_t, ino_t>> loaded =
        linkLibraries ? LoadedObjectFiles() : std::set<std::pair<dev_t, ino_t>>{};
    for (const auto& entry : fs::directory_iterator(from)) {
        if (!entry.is_regular_file()) continue;
        const fs::path target = to / entry.path().filename();
        fs::remove(target);  // never write through a link to the stage's file
        struct stat file {};
        const bool library = linkLibraries && entry.path().extension() == ".so" &&
                             ::stat(entry.path().c_str(), &file) == 0 &&
                             !loaded.count({file.st_dev, file.st_ino});
        std::error_code linked;
        if (library) fs::create_hard_link(entry.path(), target, linked);
        if (!library || linked) fs::copy_file(entry.path(), target);
    }
}

class PointDetectorWorld {
public:
    // Each world has a tree of its own: a module stays loaded in the process,
    // so only a new copy starts from its first call again. The first world of
    // a process links the libraries instead (two worlds that link one file
    // would share its module).
    // With `wholeStage` the world runs on the stage itself (its common
    // modules and components included) and without the stand-in sequencer;
    // its modules then stay loaded from one test to the next.
    explicit PointDetectorWorld(const std::string& name, bool wholeStage = false) {
        static int worlds = 0;
        firstInProcess = worlds == 0;
        folder = std::filesystem::temp_directory_path() /
                 ("kestrola-" + name + "-" + std::to_string(::getpid()) + "-" +
                  std::to_string(++worlds));
        kestrola::testing::PrepareModuleFolders(folder);
        std::filesystem::path tree = folder / "tree";
        if (wholeStage) {
            tree = KESTROLA_STAGE_DIR;
        } else {
            for (const char* kind : {"BASIC", "CONFIG"})
                LinkModules(std::filesystem::path(KESTROLA_STAGE_DIR) / "MODULES/ACQUISITION" / kind,
                            tree / "MODULES/ACQUISITION" / kind, firstInProcess);
            LinkModules(std::filesystem::path(KESTROLA_ACQUISITION_STAND_IN_TREE) /
                            "MODULES/ACQUISITION/BASIC",
                        tree / "MODULES/ACQUISITION/BASIC", firstInProcess);
        }
        kestrola::os::installClockForTests(&clock);
        VQSetUserPrompt(&prompt);
        world = kestrola::testing::MakeModuleWorld(tree, folder);
        SetUpMotors();
    }
    ~PointDetectorWorld() {
        kestrola::testing::EndModuleWorld(world, folder);
        kestrola::os::installClockForTests(nullptr);
        VQSetUserPrompt(nullptr);
    }

    CVQStatus* Ctx() { return world->Gui(); }
    CVQVar Config() { return *Ctx()->m_pConfigVars; }
    CVQVar Par() { return *Ctx()->m_pParamVars; }
    CVQVar Data() { return *Ctx()->m_pCurrVars; }
    IVQRoot& Root() { return world->Root(); }
    // A command sent from a worker thread, as the sequencer sends it: moves
    // made on it wait for the motor.
    int32_t Call(const char* module, const char* command, CVQParList* params) {
        int32_t result = 0;
        std::thread sender(
            [&] { result = world->Root().CallModule(module, command, params, Ctx(), 0); });
        sender.join();
        return result;
    }
    // Waits until the motor queue is idle: a move made on the window thread
    // is only queued for the motor thread. False when it is not within a
    // minute (a hang).
    bool WaitForMotors() {
        return world->Subsystems().Motors().WaitUntilIdle(std::chrono::minutes(1));
    }
    // Loads the module (its first call) without a command.
    void Load(const char* module) { world->Root().CallModule(module, nullptr, nullptr, Ctx(), 0); }

    // The "Detector" selector's choices, by module name; `current` is chosen.
    void SetDetectors(const std::vector<std::string>& modules, int32_t current) {
        const CVQVar entry = Motor("Detector");
        entry["Mode"] = VQMM_SIMULATED;
        for (size_t i = 0; i < modules.size(); ++i) {
            const int32_t n = static_cast<int32_t>(i);
            entry["Names"][n] = modules[i].c_str();
            entry["Modules"][n] = modules[i].c_str();
            entry["Values"][n] = static_cast<double>(static_cast<int32_t>(GetHash(modules[i].c_str())));
            entry["Steps"][n] = n;
        }
        Config()["Common"]["MotorPos"]["Detector"]["VQSim"] = current;
    }
    // A linear simulated motor of `af` units per step standing at `value`.
    void SetLinear(const char* name, double af, double value) {
        const CVQVar entry = Motor(name);
        entry["Mode"] = VQMM_SIMULATED;
        entry["Af"] = af;
        Config()["Common"]["MotorPos"][name]["VQSim"] = static_cast<int32_t>(value / af + 0.5);
    }
    double Position(const char* name) {
        return world->Root().MoveMotor(name, Ctx(), VQMF_VALUE, nullptr, nullptr);
    }
    // The instrument driver's node, where the laser protection and "Af" live.
    CVQVar Instrument() { return Config()["Hardware"]["Devices"]["VQSimSpectro"]; }
    std::vector<std::string> Texts(const CVQVar& list) {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < list.GetSize(); ++i) texts.emplace_back(list[i].GetString().c_str());
        return texts;
    }
    std::vector<std::string> Points() {
        return Texts(Par()["Locals"]["VQAcquisition"]["StandIn"]["Points"]);
    }
    // The lines of the error list ("Info"/"Temp"/"ErrFull").
    std::vector<std::string> Errors() { return Texts(Data()["Info"]["Temp"]["ErrFull"]); }
    // The message boxes asked so far, as "<title>|<text>" in UTF-8.
    // The next dialogs of `module`'s own dialog layer answer `answer` (an
    // empty text: Cancel); the module must be loaded from this world's tree.
    bool AnswerDialog(const char* module, kestrola::ui::ScriptedDialog dialog,
                      const std::optional<std::u16string>& answer) {
        for (const char* kind : {"BASIC", "CONFIG", "PLUGINS"}) {
            const auto library = folder / "tree/MODULES/ACQUISITION" / kind / (std::string(module) + ".so");
            if (std::filesystem::exists(library))
                return kestrola::testing::AnswerModuleDialog(library, dialog, answer);
        }
        return false;
    }
    std::vector<std::string> Messages() {
        std::vector<std::string> texts;
        for (const VQPromptRequest& r : prompt.Asked())
            texts.push_back(kestrola::os::utf16ToUtf8(r.title) + "|" + kestrola::os::utf16ToUtf8(r.text));
        return texts;
    }

    kestrola::testing::CleanModuleProcess clean;
    kestrola::os::TestClock clock;
    CVQHeadlessPrompt prompt;
    std::filesystem::path folder;
    bool firstInProcess = false;  // the tree's libraries are links to the stage's
    std::unique_ptr<CVQModuleWorld> world;

private:
    CVQVar Motor(const char* name) { return Config()["Hardware"]["Motors"][name]["VQSim"]; }
    void SetUpMotors() {
        // Positions are given in nm.
        const CVQVar info = Data()["Info"];
        for (int32_t i = 0; i < info["NameUnits"].GetSize(); ++i)
            if (std::string(info["NameUnits"][i].GetString().c_str()) == "nm") info["IndexUnit"] = i;
        Config()["Hardware"]["RunMode"] = 1;
        Instrument()["Af"][0] = 0.001;  // nm per drive step of the spectrometer
        SetLinear("Spectro", 0.001, 500.0);
        SetLinear("Laser", 0.001, 532.0);
        SetLinear("LaserShutter", 1.0, 0.0);
        SetLinear("DetShutter", 1.0, 0.0);
        SetLinear("Video", 1.0, 1.0);
        const CVQVar instrument = Motor("Instrument");
        instrument["Mode"] = VQMM_SIMULATED;
        instrument["Values"][0] = static_cast<double>(static_cast<int32_t>(GetHash("VQSimSpectro")));
        instrument["Steps"][0] = 0;
        const CVQVar grating = Motor("Grating");
        grating["Mode"] = VQMM_SIMULATED;
        grating["Values"][0] = 1200.0;
        grating["Steps"][0] = 0;
    }
};

}  // namespace kestrola::acquisition_testing
