// The staged program as a new user meets the particle finder: a particle
// image opened from its file, the finder's tab among the right-hand tabs,
// limits typed into the panel, the particles coloured over the image, and a
// larger minimum area taking the small ones away at the next background
// pass. Screenshots go to the build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <optional>

#include "app/program/tests/document_session_support.h"
#include "modules/common/custom/VQGrainseek/tests/session/particle_picture.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace fs = std::filesystem;
using namespace kestrola::testing;

namespace {

// The particle picture as a gradient image titled "Particles".
void PutParticles(const CVQVar& data) {
    grainseek_testing::PutParticlePicture(data);
    data["Type"] = static_cast<int32_t>(GetHash("Gradient"));
    data["Title"] = u"Particles";
}

class GrainseekSession : public DocumentSessionFixture {
protected:
    void SetUp() override { StartDisplay("kestrola-grainseek", 640); }
};

TEST_F(GrainseekSession, TheFinderTabSegmentsAnOpenedParticleImage) {
    ASSERT_TRUE(StartSessionOnDocument("particles.k6gs", PutParticles));
    // The finder's tab in the right panel.
    const ShownWindow tab = SidePanelTab("Grainseek", 60);
    Click(tab);
    Unfold("Thresholds");
    WaitForWindow(TextIs("Auto threshold"), "of the finder's settings");
    // The image's own tab in the left area, then limits typed into the panel.
    Click(WaitForWindow(Both(Kind("tab"), TextHas("particl")), "of the image's tab"));
    // The limits row is found afresh each time: panels (the histogram of the
    // thresholds section) can come in above it once the image is active.
    WaitForWindow(TextIs("Limits"), "of the limits row");
    const auto edits = [&] {
        std::vector<ShownWindow> fields;
        const auto limits = Find(TextIs("Limits"));
        if (!limits) return fields;
        for (const ShownWindow& w : Windows())
            if (w.kind == "edit" && std::abs(w.CentreY() - limits->CentreY()) < 6) fields.push_back(w);
        std::sort(fields.begin(), fields.end(), [](auto& a, auto& b) { return a.x < b.x; });
        return fields;
    };
    ASSERT_TRUE(WaitFor([&] { return edits().size() == 2; }, 30));
    const auto typeInto = [&](const ShownWindow& field, const std::string& text) {
        Click(field);
        Key("End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace");
        Type(text);
        Key("Return");
    };
    // The panel stores a limit at every keystroke and puts the two limits back
    // in order when the upper one falls below the lower, so a limit is typed
    // without passing the other one on its way: the lower one emptied and
    // typed (every step stays under the upper), the upper one typed in front
    // of the old text and the old text deleted after it (every step stays
    // above the lower).
    const auto typeLimit = [&](size_t index, const std::string& text) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::vector<ShownWindow> fields = edits();
            if (fields.size() == 2) {
                const auto times = [&](const std::string& key) {
                    std::string keys;
                    for (size_t i = 0; i < fields[index].text.size(); ++i) keys += " " + key;
                    return keys;
                };
                Click(fields[index]);
                if (index == 0) {
                    Key("End" + times("BackSpace"));
                    Type(text);
                } else {
                    Key("Home");
                    Type(text);
                    Key("End" + times("BackSpace"));
                }
                Key("Return");
            }
            if (WaitFor([&] { const auto now = edits(); return now.size() == 2 && now[index].text == text; }, 10))
                return;
        }
        ADD_FAILURE() << "the limit " << text << " never showed; shown:\n" << Probe("windows");
    };
    // The larger limit first, above the lower one's new value.
    typeLimit(1, "255");
    typeLimit(0, "110");
    Unfold("Image Processing");
    Unfold("Display");
    const ShownWindow area = WaitForWindow(
        [&](const ShownWindow& w) { return w.kind == "VQArea" && w.width > 200 && w.x < 100; },
        "of the image area");
    // Particle areas in the default colour (blue 255, green 127, red 0) over the grey image.
    const auto coloured = [&] {
        return CountPixels(area, [](int r, int g, int b) {
            return r < 40 && g > 100 && g < 160 && b > 220;
        });
    };
    size_t before = 0;
    EXPECT_TRUE(WaitFor([&] { return (before = coloured()) > 500; }, 60))
        << "no particles painted; log:\n" << Log("program.log");
    Shot("grainseek_particles");
    std::ofstream(fs::path(KESTROLA_PROGRAM_TEST_OUTPUT_DIR) / "grainseek_windows.txt") << Probe("windows");
    // A larger minimum area: the small particles go at the next background pass.
    const ShownWindow minLabel = WaitForWindow(TextIs("Min. particle area"), "of the minimum area");
    std::optional<ShownWindow> minField;
    ASSERT_TRUE(WaitFor([&] {
        for (const ShownWindow& w : Windows())
            if (w.kind == "edit" && std::abs(w.CentreY() - minLabel.CentreY()) < 6) minField = w;
        return minField.has_value();
    }, 30));
    typeInto(*minField, "300");
    size_t after = before;
    EXPECT_TRUE(WaitFor([&] { return (after = coloured()) < before * 3 / 4; }, 60))
        << before << " coloured pixels before, " << after << " after";
    Shot("grainseek_min_area");
}

}  // namespace
