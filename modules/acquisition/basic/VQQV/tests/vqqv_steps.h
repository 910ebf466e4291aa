#pragma once
// Steps of the VQQV tests on the assembled program: a read-out call, the
// errors that name a text, and the service trace file made ready.

#include <algorithm>
#include <filesystem>
#include <string>

#include "modules/acquisition/basic/VQQV/qv_trace.h"
#include "modules/acquisition/testing/stage_world.h"
#include "platform/os/folders.h"

namespace vqqv_testing {

inline int32_t GetData(kestrola::acquisition_testing::StageWorld& w, int32_t* buffer, int32_t size,
                       int32_t* format) {
    CVQParList p("Format", CVQPar::ByPointer(0x1000, format), "Size", CVQPar(size), "pData",
                 CVQPar(static_cast<void*>(buffer)), "AcqExtMode", CVQPar(0), "AcqMode", CVQPar(0));
    return w.Call("VQQV", "GetData", &p);
}

inline size_t ErrorsWith(kestrola::acquisition_testing::StageWorld& w, const std::string& text) {
    const auto errors = w.Errors();
    return static_cast<size_t>(std::count_if(errors.begin(), errors.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

// The data folder the module finds from the scratch environment, as this
// program does without its own folder.
inline std::filesystem::path ModuleDataFolder() {
    const std::filesystem::path own = kestrola::os::userDataFolder();
    kestrola::os::setUserDataFolderForTests({});
    const std::filesystem::path folder = kestrola::os::userDataFolder();
    kestrola::os::setUserDataFolderForTests(own);
    return folder;
}

// The trace file the module writes, its folder made and no file in it. The
// module finds its data folder from the scratch environment, as this program
// does without its own folder.
inline std::filesystem::path EmptyTraceFile() {
    const std::filesystem::path own = kestrola::os::userDataFolder();
    kestrola::os::setUserDataFolderForTests({});
    const std::filesystem::path file = vqqv::TraceFile();
    kestrola::os::setUserDataFolderForTests(own);
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    return file;
}

}  // namespace vqqv_testing
