#pragma once
// The install tree of a window test with the acquisition side: the stage
// linked file by file (small files copied, so that nothing the program
// writes reaches the stage) and the stand-in sequencer beside the staged
// modules. Uses the definitions KESTROLA_REAL_STAGE_DIR (the stage),
// KESTROLA_STAGE_DIR (the tree made) and KESTROLA_ACQUISITION_STAND_IN_TREE.

#include <filesystem>

#include "modules/acquisition/testing/session/instrument_drivers.h"

namespace kestrola::acquisition_testing {

inline void MakeStandInSessionTree() {
    namespace fs = std::filesystem;
    const fs::path stage = KESTROLA_REAL_STAGE_DIR, tree = KESTROLA_STAGE_DIR;
    fs::remove_all(tree);
    for (const auto& entry : fs::recursive_directory_iterator(stage)) {
        const fs::path target = tree / fs::relative(entry.path(), stage);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.is_regular_file()) {
            fs::create_directories(target.parent_path());
            const bool binary = entry.path().extension() == ".so" || entry.path().filename() == "Kestrola";
            if (binary && entry.file_size() > 64 * 1024)
                fs::create_hard_link(entry.path(), target);
            else
                fs::copy_file(entry.path(), target);
        }
    }
    fs::create_hard_link(fs::path(KESTROLA_ACQUISITION_STAND_IN_TREE) / "MODULES/ACQUISITION/BASIC/VQAcquisition.so",
                         tree / "MODULES/ACQUISITION/BASIC/VQAcquisition.so");
    KeepInstrumentDrivers(tree, "");
}

}  // namespace kestrola::acquisition_testing
