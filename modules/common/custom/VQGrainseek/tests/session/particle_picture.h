#pragma once
// The synthetic particle image as a document's picture, for the session
// tests that open one in the staged program.

#include <cstdint>
#include <vector>

#include "app/assembly/testing/saved_document.h"
#include "modules/common/custom/VQGrainseek/tests/synthetic_particles.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace grainseek_testing {

// The 256 x 256 image of MakeParticleImage(256, 3) written into a new
// document's node, its axes the pixel numbers along X and Y. The caller
// gives the title (and the type, where it wants one).
inline void PutParticlePicture(const CVQVar& data) {
    using kestrola::testing::PutFloats;
    const SyntheticImage image = MakeParticleImage(256, 3);
    PutFloats(data["Matrix"]["Axis"][0]["Values"], image.pixels.data(), 256 * 256);
    std::vector<float> axis(256);
    for (int32_t i = 0; i < 256; ++i) axis[i] = static_cast<float>(i);
    PutFloats(data["Matrix"]["Axis"][1]["Values"], axis);
    PutFloats(data["Matrix"]["Axis"][2]["Values"], axis);
    data["Matrix"]["Axis"][1]["Type"] = static_cast<int32_t>(GetHash("X"));
    data["Matrix"]["Axis"][2]["Type"] = static_cast<int32_t>(GetHash("Y"));
}

}  // namespace grainseek_testing
