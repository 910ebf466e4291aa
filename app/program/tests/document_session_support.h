#pragma once
// The session fixture for tests that open a document of their own making in
// the running program: the document saved as a native file by the
// program's own document service, then the staged program started on it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/assembly/testing/saved_document.h"
#include "app/program/tests/user_session_support.h"

namespace kestrola::testing {

class DocumentSessionFixture : public UserSessionFixture {
protected:
    using Fill = std::function<void(const CVQVar& data)>;

    // The document `fill` writes, saved as scratch/name (made in a module
    // world of its own, whose folder is gone again).
    std::filesystem::path SaveDocument(const std::string& name, const Fill& fill) {
        const std::filesystem::path file = scratch / name;
        SaveNewDocument(KESTROLA_STAGE_DIR, file, scratch / "maker", fill);
        return file;
    }
    // The staged program started on that document once it is saved; false
    // (with the failure) when no file was written or no main window showed.
    bool StartSessionOnDocument(const std::string& name, const Fill& fill) {
        const std::filesystem::path file = SaveDocument(name, fill);
        if (!std::filesystem::exists(file)) {
            ADD_FAILURE() << "the document " << file << " was not saved";
            return false;
        }
        return StartSession({file.string()}, "program.log");
    }
};

}  // namespace kestrola::testing
