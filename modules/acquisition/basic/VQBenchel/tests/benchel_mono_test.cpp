// VQBenchel bound to the real monochromator component: moves reach the
// drive on the move thread and their positions come back into the tree.

#include "modules/acquisition/basic/VQBenchel/tests/benchel_mono.h"

namespace {

using benchel_testing::BenchelMono;

TEST_F(BenchelMono, AWavelengthMoveDrivesTheMonochromatorAndAGratingMoveTurnsTheTurret) {
    EXPECT_EQ(w.Move("Spectro", 532.0), 0);
    for (const std::string& line : w.Errors()) ADD_FAILURE() << "listed: " << line;
    EXPECT_NEAR(persona.Wavelength(), 532.0, 0.001);
    EXPECT_NEAR(w.Steps("Spectro", "VQBenchel"), 532000, 1);
    EXPECT_EQ(w.Move("Grating", 1200.0), 0);
    EXPECT_EQ(persona.Turret(), 1);
}

}  // namespace
