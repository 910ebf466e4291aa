#pragma once
// A scratch registry and folders for a benchmark, with the common data
// objects' data and results classes registered in process.

#include "hardware/QVCommonObjects/common_objects_library.h"
#include "hardware/QVCommonObjects/qv_data_interface.h"
#include "hardware/QVCommonObjects/results_interface.h"
#include "platform/com/class_registry.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/tests/scratch_folder.h"

namespace kestrola::bench {

struct DataClassesScratch {
    DataClassesScratch() {
        os::setUserDataFolderForTests(folder / "data");
        os::setConfigFolderForTests(folder / "config");
        os::resetRegistryForTests(folder / "registry", folder / "manifest");
        auto& registry = com::ClassRegistry::instance();
        registry.registerClass(QVCOMMONOBJECTSLib::dataInterfaceRegistration(),
                               &com::createObjectAs<QVCOMMONOBJECTSLib::CQVDataInterface>);
        registry.registerClass(QVCOMMONOBJECTSLib::resultsInterfaceRegistration(),
                               &com::createObjectAs<QVCOMMONOBJECTSLib::CQVResultsInterface>);
    }
    ~DataClassesScratch() {
        com::ClassRegistry::instance().resetForTests();
        os::resetFolderMapForTests();
    }
    os::testing::ScratchFolder folder;
};

}  // namespace kestrola::bench
