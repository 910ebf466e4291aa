#pragma once
// The assembled program with the staged file module, reached only through
// the root as another module would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../filer_state.h"
#include "app/assembly/module_world.h"
#include "app/assembly/testing/assembled_root.h"
#include "app/assembly/testing/number_blocks.h"
#include "app/core/general_call.h"
#include "app/core/root.h"
#include "app/core/messages/user_prompt.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_matrix_access.h"

using kestrola::testing::FloatsOf;
using kestrola::testing::SetFloats;

class FilerTest : public kestrola::testing::StagedModuleFixture {
protected:
    FilerTest() : StagedModuleFixture("filer") {}

    static std::u16string Wide(const std::filesystem::path& path) {
        return kestrola::os::utf8ToUtf16(path.string());
    }
    std::u16string FileName(const char* name) const { return Wide(folder / name); }

    // The filer started on this world's root, as the module's first call does.
    void StartFiler() { Filer().Start(&world->Root(), static_cast<int32_t>(GetHash("VQFiler"))); }
    // The root answers the version call as with a user profile loaded, so
    // the recent files are kept.
    void LoadUserProfile() {
        world->Root().Calls().Register(VQR_VERSION, VQCallLock::Unlocked,
                                       [](VQGeneralCall&, int32_t& r) {
                                           r = 1;
                                           return true;
                                       });
    }
    CVQVar Data() const { return *gui->m_pCurrVars; }
    CVQVar DataNode(int32_t id) const { return Data()["Datas"][id]; }

    // Values allocated paged (more than 65,536 keep their tail in the page
    // file) and written line by line, as large maps are held.
    static void SetPagedFloats(const CVQVar& node, const std::vector<float>& values,
                               int32_t points) {
        void* block = nullptr;
        node.Call(VQ_FLOAT, &block, static_cast<int32_t>(values.size()), VQT_NEW_BLOCK_PAGED);
        ASSERT_NE(block, nullptr);
        node.Release(block, VQT_NEW_BLOCK_PAGED);
        block = nullptr;
        node.Call(VQ_FLOAT, &block, 0, VQT_EDIT_BLOCK_PAGED);
        int32_t width = points;
        CVQMatrixAccess lines(&node, static_cast<float*>(block), VQT_EDIT_BLOCK_PAGED, VQ_FLOAT,
                              &width);
        const int32_t rows = static_cast<int32_t>(values.size()) / points;
        for (int32_t r = 0; r < rows; ++r) {
            int32_t total = rows;
            float* line = lines.GetLine(r, nullptr, nullptr, points, &total, nullptr, nullptr);
            ASSERT_NE(line, nullptr);
            std::copy(values.begin() + static_cast<ptrdiff_t>(r) * points,
                      values.begin() + static_cast<ptrdiff_t>(r + 1) * points, line);
        }
    }

    // A spectrum of n points, intensities 100 + i on 500 + i/2 nm.
    int32_t NewSpectrum(int n) {
        int32_t id = -1;
        EXPECT_EQ(
            module->DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr),
            S_OK);
        const CVQVar data = DataNode(id);
        data["Type"] = "Spectrum";
        data["Title"] = u"fixture";
        std::vector<float> y, x;
        for (int i = 0; i < n; ++i) {
            y.push_back(100.0f + static_cast<float>(i));
            x.push_back(500.0f + 0.5f * static_cast<float>(i));
        }
        SetFloats(data["Matrix"]["Axis"][0]["Values"], y);
        SetFloats(data["Matrix"]["Axis"][1]["Values"], x);
        return id;
    }

    int32_t DataCount() const { return Data()["Datas"].GetSize(); }

    // "LoadSave" with the data ID and the size by address.
    int32_t LoadSave(int32_t mode, int32_t* id, const std::u16string* file, int32_t* size) {
        std::u16string name = file ? *file : u"";
        CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar::ByPointer(VQ_INT, id), "Size",
                          CVQPar::ByPointer(VQ_INT, size), "FileName",
                          file ? CVQPar(static_cast<void*>(name.data())) : CVQPar());
        return module->CallModule("VQFiler", "LoadSave", &params, gui, 0);
    }
    // The same with "DataArr" by address too.
    int32_t LoadSave(int32_t mode, int32_t* id, const std::u16string& file, int32_t* size,
                     int32_t* dataArr) {
        std::u16string name = file;
        CVQParList params("Mode", CVQPar(mode), "DataID", CVQPar::ByPointer(VQ_INT, id), "Size",
                          CVQPar::ByPointer(VQ_INT, size), "DataArr",
                          CVQPar::ByPointer(VQ_INT, dataArr), "FileName",
                          CVQPar(static_cast<void*>(name.data())));
        return module->CallModule("VQFiler", "LoadSave", &params, gui, 0);
    }
};
