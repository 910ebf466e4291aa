/*
 * Keeps one program world for the whole process and lets fuzz targets reach it through free
 * functions. Whichever function first needs the world builds it, and later calls share it, so what
 * one input leaves open is still there for the next. A target writes its input, has the root open
 * it, then closes the data.
 */
#include "module_world_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/assembly/testing/module_test_world.h"
#include "fuzz/scratch_folder.h"
#include "app/core/messages/user_prompt.h"
#include "platform/os/files.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_data_codes.h"

namespace kestrola::fuzzing {

namespace {

struct World {
    // Declared first because the constructor needs the folder, and members are destroyed in
    // reverse, so `world` goes before `clean`.
    std::filesystem::path folder = MakeScratchFolder("kestrola-fuzz");
    kestrola::testing::CleanModuleProcess clean;
    std::unique_ptr<CVQModuleWorld> world;

    World() {
        kestrola::testing::PrepareModuleFolders(folder);
        world = kestrola::testing::MakeModuleWorld(KESTROLA_STAGE_DIR, folder);
        VQHeadlessPrompt().SetFixedAnswer(0);
    }
    ~World() { kestrola::testing::EndModuleWorld(world, folder); }
};

World& TheWorld() {
    // Built on the first call; an atexit handler registered after that runs before its destructor
    // and can still use the world.
    static World world;
    return world;
}

}  // namespace

IVQRoot& Root() { return TheWorld().world->Root(); }

CVQStatus* Gui() { return TheWorld().world->Gui(); }

CVQVar Data() { return *Gui()->m_pCurrVars; }

std::u16string WriteInput(const uint8_t* data, size_t size, const char* name) {
    const std::filesystem::path path = TheWorld().folder / name;
    VQHeadlessPrompt().ClearLog();
    Require(os::writeWholeFile(path, std::string(reinterpret_cast<const char*>(data), size)).ok(),
            "the input was written");
    return os::utf8ToUtf16(path.string());
}

const std::filesystem::path& ScratchFolder() { return TheWorld().folder; }

std::u16string ScratchFile(const char* name) {
    return os::utf8ToUtf16((TheWorld().folder / name).string());
}

std::string ReadBack(const std::u16string& fileName) {
    std::string bytes;
    // A failed read may leave part of the file in `bytes`, so it is emptied.
    if (!os::readWholeFile(os::utf16ToUtf8(fileName), bytes)) bytes.clear();
    return bytes;
}

void CloseData(int32_t id) {
    if (id < VQ_FIRST_DATA_ID) return;
    // Marked saved first, so that closing finds no unsaved changes to ask about.
    Root().DataOperation(VQD_MARK_SAVED, id, Gui(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    Root().DataOperation(VQD_CLOSE, id, Gui(), nullptr, nullptr, 0, nullptr, nullptr, nullptr);
    // A data the close left behind would make every later input slower.
    Require(Data()["Datas"][id].GetSize() == 0, "the data closed");
}

void EndWorkers() { TheWorld().world->EndWorkers(); }

void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz property does not hold: %s\n", what);
    std::abort();
}

}  // namespace kestrola::fuzzing
