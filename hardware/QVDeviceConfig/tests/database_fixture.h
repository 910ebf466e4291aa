#pragma once
// A scratch installation for the database tests: its own registry store and
// a root folder that "szPellwinRootDir" names, with files written into its
// "Common/QV Components" folder.

#include <filesystem>
#include <string>

#include "hardware/support/error_prompt.h"
#include "platform/os/folders.h"
#include "platform/os/registry.h"
#include "platform/os/testing/scratch_folder.h"
#include "platform/os/text.h"

class DatabaseFixture {
public:
    DatabaseFixture() {
        kestrola::os::resetRegistryForTests(scratch / "registry", scratch / "manifest");
        kestrola::os::regSetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir",
                                   kestrola::os::utf8ToUtf16(root().string()));
        QVHeadlessErrorPrompt().ClearLog();
    }

    std::filesystem::path root() const { return scratch / "install root"; }
    std::filesystem::path components() const { return root() / "Common" / "QV Components"; }
    void Write(const std::string& relative, const std::string& text) const {
        kestrola::testing::ScratchFolder::write(components() / relative, text);
    }
    size_t Warnings() const { return QVHeadlessErrorPrompt().Asked().size(); }

    kestrola::testing::ScratchFolder scratch{"device-databases"};
};
