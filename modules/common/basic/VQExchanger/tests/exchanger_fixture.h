/*
 * Builds a complete program world for each test, with a scratch folder of its own, and drives the
 * exchange module through the root's CallModule. A test makes a document with NewData, saves and
 * reopens it with Exchange or RoundTrip, and compares the tree nodes of both. The root and gui
 * pointers are borrowed from the world and are valid only while it lives.
 */
#pragma once
// The assembled program with the staged exchange module and its format
// libraries, reached through the root as the file module reaches it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/assembled_root.h"
#include "app/assembly/testing/number_blocks.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"

using kestrola::testing::FloatsOf;
using kestrola::testing::SetFloats;

class ExchangerTest : public ::testing::Test {
protected:
    // The folders must be prepared before the world is made on them. The prompt's log is cleared
    // and its answer fixed, so nothing carries over from an earlier test.
    ExchangerTest() {
        ResetTreeStateForTests();
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        root = &world->Root();
        gui = world->Gui();
        VQHeadlessPrompt().ClearLog();
        VQHeadlessPrompt().SetFixedAnswer(0);
    }
    ~ExchangerTest() override {
        // Workers end first, then the world goes, and only then are the folder map, the settings
        // cache and the scratch folder cleared, since the world was built on them.
        EXPECT_TRUE(world->EndWorkers());
        world.reset();
        kestrola::os::resetFolderMapForTests();
        kestrola::os::clearIniCacheForTests();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    std::filesystem::path File(const char* name) const { return folder / name; }
    CVQVar Data() const { return *gui->m_pCurrVars; }
    CVQVar DataNode(int32_t id) const { return Data()["Datas"][id]; }
    int32_t DataCount() const { return Data()["Datas"].GetSize(); }


    // A document of rows spectra of points values on an uneven spectral axis.
    int32_t NewData(int32_t points, int32_t rows = 1) {
        int32_t id = -1;
        root->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = DataNode(id);
        data["Type"] = rows > 1 ? "SpIm" : "Spectrum";
        data["Title"] = u"fixture";
        std::vector<float> y, x, r;
        // Values run from -20.5 to 479.5 in steps of 13 that wrap at 501: element 38 is 473.5 and
        // element 39 is -14.5. All are exact in float.
        for (int32_t i = 0; i < points * rows; ++i) y.push_back(static_cast<float>((i * 13) % 501) - 20.5f);
        // The step grows along the axis (100, 102.01, 104.04), so positions rebuilt from the two
        // limits alone would not match.
        for (int32_t i = 0; i < points; ++i) x.push_back(100.0f + 2.0f * i + 0.01f * i * i);
        for (int32_t i = 0; i < rows; ++i) r.push_back(-5.0f + 0.5f * i);
        SetFloats(data["Matrix"]["Axis"][0]["Values"], y);
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        data["Matrix"]["Axis"][1]["Type"] = "Spectr";
        data["Matrix"]["Axis"][1]["Unit"] = "1/cm";
        data["Matrix"]["Axis"][1]["Label"] = "Raman shift";
        if (rows > 1) {
            SetFloats(data["Matrix"]["Axis"][2]["Values"], r);
            data["Matrix"]["Axis"][2]["Type"] = "X";
            data["Matrix"]["Axis"][2]["Unit"] = "\xB5m";
        }
        return id;
    }

    // "LoadSave" of the exchange module; DataID by address.
    int32_t Exchange(int32_t mode, int32_t* id, const std::filesystem::path& file,
                     VQIdList* ids = nullptr, int32_t options = 0) {
        // The parameter list holds a bare pointer into this string, so it must outlive the call.
        std::u16string name = Wide(file);
        CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar::ByPointer(VQ_INT, id), "FileName",
                          CVQPar(static_cast<void*>(name.data())), "Options", CVQPar(options),
                          "DataIDs", CVQPar(static_cast<void*>(ids)));
        return root->CallModule("VQExchanger", "LoadSave", &params, gui, 0);
    }
    // Saves id to the file and opens it again; the new ID (0 when it failed).
    int32_t RoundTrip(int32_t id, const char* name) {
        // A copy, because the module gets the ID by address. A failed save is recorded but does
        // not stop the reopening.
        int32_t save = id;
        EXPECT_EQ(Exchange(1, &save, File(name)), S_OK) << name;
        int32_t loaded = -1;
        EXPECT_EQ(Exchange(2, &loaded, File(name)), S_OK) << name;
        return loaded;
    }
    std::vector<std::string> Errors() const {
        // Reads the error texts collected in the tree, in list order.
        const CVQVar list = Data()["Info"]["Temp"]["ErrFull"];
        std::vector<std::string> lines;
        for (int32_t i = 0; i < list.GetSize(); ++i) lines.push_back(list[i].GetString().c_str());
        return lines;
    }

    const std::filesystem::path folder = kestrola::testing::TestScratchFolder("exchange");
    std::unique_ptr<CVQModuleWorld> world;
    IVQRoot* root = nullptr;
    CVQStatus* gui = nullptr;
};
