/*
 * Each test gets a freshly built set of subsystems and a worker pool on an assembled root, taken
 * down again in reverse order when it ends. Tests write their input into the live trees through
 * the handles from Data() and Params(), usually starting with an image from NewImage. After the
 * code under test has run, Floats, Ints and Models copy blocks out into plain vectors for
 * comparison. RecordOperations changes the module root and a registered call, so it needs a
 * matching StopRecordingOperations.
 */
#pragma once
// The assembled program's root and trees for the mapping tests, with
// synthetic spectral images.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/assembly/subsystems.h"
#include "app/assembly/testing/assembled_root.h"
#include "app/core/tree/tree_object.h"
#include "app/core/tree/tree_state.h"
#include "app/core/worker_pool.h"
#include "app/data/tree_values.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "sdk/module_request.h"
#include "sdk/name_key.h"
#include "sdk/vq_general_call.h"

class MappingFixture : public kestrola::testing::AssembledRootFixture {
protected:
    MappingFixture() : AssembledRootFixture("mapping") {
        kestrola::testing::PrepareUserFolder(folder);
        root.SetContexts(&contexts);
        subsystems = std::make_unique<CVQSubsystems>(root);
        subsystems->SetUp(gui);
        pool = std::make_unique<CVQWorkerPool>(&root);
        pool->Register(root.Calls());
        const std::u16string stage = kestrola::os::utf8ToUtf16(KESTROLA_MODULE_TREE);
        root.Runner().SetFolders(stage, stage);
    }
    ~MappingFixture() override {
        // The quit word is set before the join so that waiting for the workers can end.
        // EXPECT_TRUE does not abort, so the rest of the teardown still runs when the join fails.
        root.Runner().m_QuitWord = 1;
        EXPECT_TRUE(pool->Join(10000));
        pool.reset();
        subsystems.reset();
        kestrola::testing::RestoreProcessState(folder);
    }

    CVQVar Data() const { return *gui->m_pCurrVars; }

    // The operation log and backups of the module's code, as its entry point
    // sets them up: each announced operation's detail goes into *events and
    // is answered with *answer (-1 refuses). Undone by StopRecordingOperations.
    void RecordOperations(std::vector<std::string>* events, const int32_t* answer) {
        VQSetModuleRoot(&root);
        root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
        // The handler keeps both raw pointers, so *events and *answer must live until
        // StopRecordingOperations. *answer is read at each call, so a test can switch between
        // accepting and refusing midway.
        root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked,
                              [events, answer](VQGeneralCall& c, int32_t& r) {
                                  // Other events are still answered as handled with 0, but leave
                                  // no entry in *events.
                                  if (c.i1 == 32 && c.p3) {
                                      events->push_back(static_cast<char*>(c.p3));
                                      if (c.p1) *static_cast<int32_t*>(c.p1) = *answer;
                                  }
                                  r = 0;
                                  return true;
                              });
    }
    void StopRecordingOperations() {
        root.Calls().Register(VQR_OPERATION_EVENT, VQCallLock::Unlocked, {});
        VQSetModuleRoot(nullptr);
    }
    CVQVar Params() const { return (*gui->m_pParamVars)["Params"][GetHash("VQMapping")]; }

    // A spectral image of nx x ny spectra of s points; value(row, point).
    int32_t NewImage(int nx, int ny, int s, const std::function<float(int, int)>& value,
                     bool active = true) {
        int32_t id = -1;
        root.DataOperation(VQD_NEW_ID, 0, gui, nullptr, &id, 0, nullptr, nullptr, nullptr);
        const CVQVar data = Data()["Datas"][id];
        data["Type"] = "SpIm";
        {
            // The inner scope ends all four block accesses before the axis types are set and the
            // image is made the active one.
            BlockAccess x(data["Matrix"]["Axis"][1]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, s);
            for (int i = 0; i < s; ++i) x.floats()[i] = static_cast<float>(100 + i);
            BlockAccess ax(data["Matrix"]["Axis"][2]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, nx);
            for (int i = 0; i < nx; ++i) ax.floats()[i] = static_cast<float>(i);
            BlockAccess ay(data["Matrix"]["Axis"][3]["Values"], VQT_NEW_BLOCK, VQ_FLOAT, ny);
            for (int i = 0; i < ny; ++i) ay.floats()[i] = static_cast<float>(i);
            // Spectra lie one after another, s floats each: with nx = 5, ny = 4 and s = 8 the
            // block has 160 floats, and point 2 of row 7 is at 7 * 8 + 2 = 58.
            BlockAccess v(data["Matrix"]["Axis"][0]["Values"], VQT_NEW_BLOCK, VQ_FLOAT,
                          nx * ny * s);
            for (int r = 0; r < nx * ny; ++r)
                for (int i = 0; i < s; ++i) v.floats()[r * s + i] = value(r, i);
        }
        data["Matrix"]["Axis"][2]["Type"] = "X";
        data["Matrix"]["Axis"][3]["Type"] = "Y";
        // Pass active = false to add an image while leaving the current one selected.
        if (active) Data()["ActDataType"]["SpIm"] = id;
        return id;
    }

    // Returns a copy, which stays valid after the block access ends; a node without float data
    // gives an empty vector.
    static std::vector<float> Floats(const CVQVar& node) {
        BlockAccess block(node, VQT_GET_BLOCK);
        if (!block.isFloats()) return {};
        return {block.floats(), block.floats() + block.count()};
    }
    static std::vector<int32_t> Ints(const CVQVar& node) {
        BlockAccess block(node, VQT_GET_BLOCK);
        if (!block.data() || block.kind() != VQ_INT) return {};
        const auto* v = static_cast<const int32_t*>(block.data());
        return {v, v + block.count()};
    }

    // The model data of an image's list, in list order.
    std::vector<std::vector<float>> Models(int32_t image) {
        // A model without float data still adds an empty vector, so indices keep matching the
        // list.
        const CVQVar list = Data()["Depends"][image]["Model"];
        std::vector<std::vector<float>> out;
        for (int i = 0; i < list.GetSize(); ++i)
            out.push_back(Floats(Data()["Datas"][list[i].Get(0)]["Matrix"]["Axis"][0]["Values"]));
        return out;
    }

    std::unique_ptr<CVQSubsystems> subsystems;
    std::unique_ptr<CVQWorkerPool> pool;
};

inline double MappingGauss(double x, double p, double w) {
    const double u = (x - p) / w;
    return std::exp(-4 * std::log(2.0) * u * u);
}
