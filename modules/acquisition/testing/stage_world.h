#pragma once
// The assembled program with the staged acquisition modules, as the stage
// modules' tests use it: the point-detector world (test clock, scripted
// prompt, module tree of its own) plus the moves and reads of the motor
// service that a stage module answers, each sent from a worker thread as the
// sequencer sends them. Header-only.

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "modules/acquisition/testing/point_detector_world.h"
#include "sdk/name_key.h"
#include "sdk/vq_motor_codes.h"

namespace kestrola::acquisition_testing {

class StageWorld : public PointDetectorWorld {
public:
    explicit StageWorld(const std::string& name) : PointDetectorWorld(name) {
        Config()["Hardware"]["RunMode"] = 0;  // the stage modules' motors are real
#ifdef KESTROLA_STAGE_PEERS_TREE
        // The modules the stages call by name, loaded on first use from the tree.
        LinkModules(std::filesystem::path(KESTROLA_STAGE_PEERS_TREE) / "MODULES/ACQUISITION/BASIC",
                    folder / "tree" / "MODULES/ACQUISITION/BASIC", firstInProcess);
#endif
    }

    // MoveStage through the motor service's "RunMotor" thread; a second
    // motor when `second` is given.
    int32_t Move(const char* first, double a, const char* second = nullptr, double b = 0,
                 uint32_t flags = 0) {
        int32_t result = 0;
        std::thread sender([&] { result = Root().MoveStage(first, a, Ctx(), flags, second, b, 0, 0); });
        sender.join();
        return result;
    }
    // The position as a reader sees it: the module's "Refresh" first.
    double Read(const char* motor) {
        double value = 0;
        std::thread reader([&] { value = Root().MoveMotor(motor, Ctx(), VQMS_REFRESH, nullptr, nullptr); });
        reader.join();
        return value;
    }
    // Motor records, positions and states of one module.
    CVQVar Record(const char* motor, const char* module) {
        return Config()["Hardware"]["Motors"][motor][static_cast<int32_t>(GetHash(module))];
    }
    int32_t Steps(const char* motor, const char* module) {
        return Config()["Common"]["MotorPos"][motor][static_cast<int32_t>(GetHash(module))];
    }
    int32_t State(const char* motor, const char* module) {
        return Config()["Common"]["MotorState"][motor][static_cast<int32_t>(GetHash(module))];
    }
    CVQVar Device(const char* module) { return Config()["Hardware"]["Devices"][module]; }
    CVQVar ModuleParams(const char* module) { return Par()["Params"][module]; }

    // How many of `all` equal `line`.
    static size_t Count(const std::vector<std::string>& all, const std::string& line) {
        return static_cast<size_t>(std::count(all.begin(), all.end(), line));
    }
    static size_t Index(const std::vector<std::string>& all, const std::string& line,
                        size_t from = 0) {
        const auto at = std::find(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), line);
        return static_cast<size_t>(at - all.begin());
    }
};

}  // namespace kestrola::acquisition_testing
