#pragma once
// The acquisition configuration file of a window test, written by the
// program's own configuration-file service into the scratch home: a module
// world of its own takes the settings `fill` makes and writes them as
// PARAMETERS/ACQUISITION/VQConfig.ini, whose path it returns.

#include <filesystem>
#include <functional>
#include <string>

#include "app/assembly/testing/module_test_world.h"
#include "platform/os/text.h"
#include "sdk/vq_codes.h"

namespace kestrola::acquisition_testing {

inline std::filesystem::path WriteAcquisitionConfiguration(
    const std::filesystem::path& scratch, const std::function<void(const CVQVar& config)>& fill) {
    const std::filesystem::path acquisition = scratch / "home/data/kestrola/PARAMETERS/ACQUISITION";
    std::filesystem::create_directories(acquisition);
    const std::filesystem::path folder = scratch / "writer";
    testing::PrepareModuleFolders(folder);
    auto world = testing::MakeModuleWorld(folder, folder);
    fill(*world->Gui()->m_pConfigVars);
    const std::u16string file = os::utf8ToUtf16((acquisition / "VQConfig.ini").string());
    world->Root().RootCall(VQR_CONFIG_FILES, world->Gui(), 5, 0, nullptr,
                           const_cast<char16_t*>(file.c_str()), nullptr, nullptr);
    testing::EndModuleWorld(world, folder);
    return acquisition / "VQConfig.ini";
}

}  // namespace kestrola::acquisition_testing
