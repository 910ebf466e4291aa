#pragma once
// The program's document types made known to the desktop, so that a double
// click on a data file opens it in the program: one shared-mime-info package
// (the types, their extensions and descriptions) and one desktop entry (the
// open command and the types it handles), both in the user's data folder.
// At every start the registration is checked and renewed when a type is
// missing or the entry starts another program file.

#include <filesystem>
#include <string>
#include <vector>

namespace kestrola::registration {

struct DocumentType {
    const char* title;      // "Kestrola6 Spectrum"
    const char* progId;     // "Kestrola6.S"
    const char* extension;  // ".K6S"
    int iconIndex;
};

// The ten native document types, in registration order.
const std::vector<DocumentType>& DocumentTypes();
// The MIME type of a document type: "application/x-" and the ProgID in lower
// case with '.' as '-' ("application/x-kestrola6-s").
std::string MimeTypeOf(const DocumentType& type);

struct RegistrationFiles {
    std::filesystem::path package;  // <data>/mime/packages/kestrola.xml
    std::filesystem::path desktop;  // <data>/applications/kestrola.desktop
};
// Where the files go below the user's data folder (XDG_DATA_HOME).
RegistrationFiles FilesBelow(const std::filesystem::path& dataHome);
std::filesystem::path UserDataHome();

struct TypeResult {
    bool checked = false;  // the registration was looked at
    bool written = false;  // the files were (re)written
    bool force = false;    // the server registration is to run
};

// Checks the registration for the program file and renews it when it is
// missing, names another program file or force is set. Refreshes the desktop's
// MIME database and default application when it writes.
TypeResult RegisterDocumentTypes(const std::filesystem::path& program, bool force,
                                 const std::filesystem::path& dataHome = UserDataHome());
// Removes the package and the entry and refreshes the databases.
bool UnregisterDocumentTypes(const std::filesystem::path& dataHome = UserDataHome());

// Runs a program (no shell: the arguments are passed as they are) and waits at
// most timeoutMs, checking every 100 ms; answers its exit code, -1 when it
// could not start or did not end in time.
int RunAndWait(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
               int timeoutMs);

}  // namespace kestrola::registration
