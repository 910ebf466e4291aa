/*
 * Gives tests short calls for building data objects in the tree and running the treatment module
 * on them. A test makes an object with NewData, may adjust its nodes through DataNode, passes its
 * ID to Filter or Combine, then reads the outcome back with Values. These steps share the tree
 * behind gui, so an ID is all that passes between them.
 */
#pragma once
// The assembled program with the staged treatment module, reached only
// through the root as another module would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/module_world.h"
#include "app/assembly/testing/assembled_root.h"
#include "app/assembly/testing/number_blocks.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_data_codes.h"

using kestrola::testing::FloatsOf;
using kestrola::testing::SetFloats;

class AnalyserTest : public kestrola::testing::StagedModuleFixture {
protected:
    AnalyserTest() : StagedModuleFixture("analyser") {}

    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    // Writing through the returned node changes the tree itself, which is how tests add "Pieces"
    // or "MaxRow" before a run.
    CVQVar DataNode(int32_t id) const { return (*gui->m_pCurrVars)["Datas"][id]; }

    // All rows come back end to end, so point i of row r is at r * points + i.
    std::vector<float> Values(int32_t id) const {
        return FloatsOf(DataNode(id)["Matrix"]["Axis"][0]["Values"]);
    }

    // rows spectra over the axis x, row r being y shifted by r.
    int32_t NewData(const std::vector<float>& x, const std::vector<float>& y, int rows = 1) {
        int32_t id = -1;
        // EXPECT, since gtest's ASSERT macros return void and cannot stand in a function that
        // returns an ID.
        EXPECT_EQ(
            module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr),
            S_OK);
        const CVQVar data = DataNode(id);
        data["Type"] = rows > 1 ? "Map" : "Spectrum";
        data["Title"] = u"fixture";
        std::vector<float> all;
        // For example, y = {5, 7} with two rows is stored as {5, 7, 6, 8}.
        for (int r = 0; r < rows; ++r)
            for (float v : y) all.push_back(v + static_cast<float>(r));
        SetFloats(data["Matrix"]["Axis"][0]["Values"], all);
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        return id;
    }

    // The tests use flag 3 for a logged run that can be undone, 2 for a preview and 0 for neither
    // log nor backup.
    int32_t Filter(int32_t id, int32_t type, int32_t size, int32_t degree, double factor,
                   int32_t flag = 0) {
        CVQParList params("DataID", CVQPar(id), "Type", CVQPar(type), "Size", CVQPar(size),
                          "Degree", CVQPar(degree), "Factor", CVQPar(factor), "Flag", CVQPar(flag));
        return module->CallModule("VQAnalyser", "Filter", &params, gui, 0);
    }
    int32_t Combine(int32_t* ids, int32_t count, int32_t* result, int32_t mode) {
        CVQParList params("ResID", CVQPar::ByPointer(VQ_INT, result), "Size", CVQPar(count), "IDs",
                          CVQPar::ByPointer(VQ_INT, ids), "Mode", CVQPar(mode));
        return module->CallModule("VQAnalyser", "Combine", &params, gui, 0);
    }
    // The setting outlasts the call, so tests that switch to serial end with SerialOnly(false).
    void SerialOnly(bool serial) {
        module->RootCall(VQR_APP_OPTIONS, gui, serial ? 1 : 0, serial ? 0 : 1, nullptr, nullptr,
                         nullptr, nullptr);
    }
};
