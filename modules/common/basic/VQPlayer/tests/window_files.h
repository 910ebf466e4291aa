/*
 * Computes two documents from fixed formulas, so the data stays the same from run to run, and
 * saves them into the caller's folder. WriteWindowFiles resets process-wide state and redirects
 * the user folder before it opens a module world. Each document is then created in the tree,
 * filled through SetFloats and saved by its id. Once that world is destroyed, the state is reset
 * again and its working subfolder is removed, while the XML files stay beside it.
 */
#pragma once
// The two data files the main window is shown with, a spectrum and a map,
// written as the program writes them: the documents are made in a module
// world of their own and saved by the file module's "LoadSave" as XML.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"

namespace player_files {

// Allocates a new float block of the vector's size in the node and copies the values in. A failed
// ASSERT returns from this function only, so the caller carries on with the axis unfilled.
inline void SetFloats(const CVQVar& node, const std::vector<float>& values) {
    BlockAccess block(node, VQT_NEW_BLOCK, VQ_FLOAT, static_cast<int32_t>(values.size()));
    ASSERT_TRUE(block.isFloats());
    std::copy(values.begin(), values.end(), block.floats());
}

// A Lorentzian band whose width is the half width at half height: Peak(524.7, 520.7, 4, 5200) has
// d = 1 and gives 2600.
inline float Peak(float x, float centre, float width, float height) {
    const float d = (x - centre) / width;
    return height / (1 + d * d);
}

// Writes spectrum.xml ("Silicon wafer": 400 points from 150 to 1/cm, a sharp
// band at 520.7 and two broad ones) and map.xml ("Silicon map": 40 x 30
// points of two spots on a slope) into the folder; a refused save is a
// test failure.
inline void WriteWindowFiles(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path world = folder / "writer";
    fs::create_directories(world / "user");
    fs::create_directories(world / "temp");
    ResetTreeStateForTests();
    CVQParser::ResetProcessState();
    kestrola::os::setUserDataFolderForTests(world / "user");
    kestrola::os::clearIniCacheForTests();
    {
        // The inner scope destroys the world before the resets and the folder removal below.
        CVQModuleWorld w(kestrola::os::utf8ToUtf16(KESTROLA_STAGE_DIR) + u"/",
                         kestrola::os::utf8ToUtf16((world / "temp").string()) + u"/");
        CVQStatus* gui = w.Gui();
        auto make = [&](const char* type, const char16_t* title) {
            int32_t id = -1;
            w.Root().DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
            const CVQVar data = (*gui->m_pCurrVars)["Datas"][id];
            data["Type"] = type;
            data["Title"] = title;
            data["Matrix"]["Axis"][0]["Type"] = "Intens";
            return id;
        };
        auto save = [&](int32_t id, const fs::path& file) {
            // The parameters carry pointers to name, id and size, so all three must outlive the
            // call.
            std::u16string name = kestrola::os::utf8ToUtf16(file.string());
            int32_t size = 0;
            CVQParList params("Mode", CVQPar(0x1), "DataID", CVQPar::ByPointer(VQ_INT, &id),
                              "Size", CVQPar::ByPointer(VQ_INT, &size), "FileName",
                              CVQPar(static_cast<void*>(name.data())));
            EXPECT_EQ(w.Root().CallModule("VQFiler", "LoadSave", &params, gui, 0), S_OK) << file;
            EXPECT_TRUE(fs::exists(file)) << file;
        };

        const int32_t spectrum = make("Spectrum", u"Silicon wafer");
        {
            const CVQVar axes = (*gui->m_pCurrVars)["Datas"][spectrum]["Matrix"]["Axis"];
            std::vector<float> shift, counts;
            for (int i = 0; i < 400; ++i) {
                // Steps of 2.5 end at 1147.5. The sharp band's nearest point is x = 520 (i = 148),
                // where it adds about 5045 of its 5200.
                const float x = 150.0f + static_cast<float>(i) * 2.5f;
                shift.push_back(x);
                counts.push_back(200 + 0.15f * x + Peak(x, 520.7f, 4, 5200) +
                                 Peak(x, 302, 12, 600) + Peak(x, 960, 25, 450));
            }
            axes[1]["Type"] = "Spectr";
            axes[1]["Unit"] = "1/cm";
            SetFloats(axes[1]["Values"], shift);
            SetFloats(axes[0]["Values"], counts);
        }
        save(spectrum, folder / "spectrum.xml");

        const int32_t map = make("Map", u"Silicon map");
        {
            const CVQVar axes = (*gui->m_pCurrVars)["Datas"][map]["Matrix"]["Axis"];
            std::vector<float> xs, ys, values;
            for (int i = 0; i < 40; ++i) xs.push_back(static_cast<float>(i) * 0.5f);
            for (int j = 0; j < 30; ++j) ys.push_back(static_cast<float>(j) * 0.5f);
            // x runs fastest, so point (i, j) lies at index j * 40 + i. The first spot's centre, x
            // = 6 and y = 5, is index 412 with a value near 1110.
            for (const float y : ys)
                for (const float x : xs)
                    values.push_back(
                        1000 * std::exp(-((x - 6) * (x - 6) + (y - 5) * (y - 5)) / 8) +
                        600 * std::exp(-((x - 14) * (x - 14) + (y - 10) * (y - 10)) / 12) + 50 +
                        10 * x);
            axes[1]["Type"] = "X";
            axes[1]["Unit"] = u"\u00b5m";
            SetFloats(axes[1]["Values"], xs);
            axes[2]["Type"] = "Y";
            axes[2]["Unit"] = u"\u00b5m";
            SetFloats(axes[2]["Values"], ys);
            SetFloats(axes[0]["Values"], values);
        }
        save(map, folder / "map.xml");
        EXPECT_TRUE(w.EndWorkers());
    }
    CVQParser::ResetProcessState();
    // Drops the redirection to the user folder, which is about to be deleted.
    kestrola::os::resetFolderMapForTests();
    kestrola::os::clearIniCacheForTests();
    // With an error code remove_all reports failure without throwing, so a leftover folder does
    // not fail the test.
    std::error_code ignored;
    fs::remove_all(world, ignored);
}

}  // namespace player_files
