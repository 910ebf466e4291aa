#pragma once
// The objective turret as tests set it up: a simulated motor "Objective"
// with the entries "x10", "x50" and "x100", whose values (the
// magnifications) are not their entry indices.

#include <cstdint>
#include <string>

#include "sdk/vq_motor_codes.h"
#include "sdk/vq_tree.h"

namespace kestrola::acquisition_testing {

// `config`: the configuration root. Returns the motor's position node (an
// entry index), where a test turns the turret.
inline CVQVar SetUpSimulatedObjectives(const CVQVar& config) {
    const CVQVar objective = config["Hardware"]["Motors"]["Objective"]["VQSim"];
    objective["Mode"] = VQMM_SIMULATED;
    const double magnifications[] = {10, 50, 100};
    for (int32_t n = 0; n < 3; ++n) {
        objective["Names"][n] = ("x" + std::to_string(static_cast<int>(magnifications[n]))).c_str();
        objective["Values"][n] = magnifications[n];
        objective["Steps"][n] = n;
    }
    return config["Common"]["MotorPos"]["Objective"]["VQSim"];
}

}  // namespace kestrola::acquisition_testing
