#pragma once
// A document a test makes and saves as a native file through the program's
// own document service, so that a staged program can then open it: a module
// world of its own over the install tree, a new document filled by the
// caller, saved, and the world ended with its scratch folder. Header-only.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/assembly/testing/module_test_world.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_module.h"

namespace kestrola::testing {

// Writes `count` values into a new float block of `node`.
inline void PutFloats(const CVQVar& node, const float* values, int32_t count) {
    void* block = nullptr;
    if (node.Call(VQ_FLOAT, &block, count, VQT_NEW_BLOCK) == count && block)
        std::memcpy(block, values, static_cast<size_t>(count) * sizeof(float));
    if (block) node.Release(block, VQT_NEW_BLOCK);
}
inline void PutFloats(const CVQVar& node, const std::vector<float>& values) {
    PutFloats(node, values.data(), static_cast<int32_t>(values.size()));
}

// Makes a new document in a world over `tree` whose scratch folder is
// `folder` (emptied first, removed at the end), lets `fill` write the
// document's node and saves the document to `file`.
inline void SaveNewDocument(const std::filesystem::path& tree, const std::filesystem::path& file,
                            const std::filesystem::path& folder,
                            const std::function<void(const CVQVar& data)>& fill) {
    CleanModuleProcess clean;
    PrepareModuleFolders(folder);
    auto world = MakeModuleWorld(tree, folder);
    CVQStatus* ctx = world->Gui();
    int32_t id = -1;
    world->Root().DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr);
    fill(DataNode(ctx, id));
    const std::u16string name = os::utf8ToUtf16(file.string());
    world->Root().DataOperation(VQD_SAVE, id, ctx, nullptr, nullptr, 0, name.c_str(), nullptr,
                                nullptr);
    EndModuleWorld(world, folder);
}

}  // namespace kestrola::testing
