#pragma once
// The program's document types made known to the desktop, so that a double
// click on a data file opens it in the program: one shared-mime-info package
// (the types, their extensions and descriptions) and one desktop entry (the
// open command and the types it handles), both in the user's data folder.
// At every start the registration is checked and renewed when a type is
// missing or the entry starts another program file.

#include <filesystem>
#include <functional>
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
    std::filesystem::path icons;    // <data>/icons/hicolor/scalable/mimetypes
    std::filesystem::path appIcon;  // <data>/icons/hicolor/scalable/apps/kestrola.svg
};
// The desktop's icon name of a document type ("application-x-kestrola6-s").
std::string IconNameOf(const DocumentType& type);
// The scalable picture of icon group index (0 the program, 1 to 8 the
// document groups; the families spectrum, map, video and image, the signed
// ones with a seal).
std::string IconPicture(int iconIndex);

// Where the files go below the user's data folder (XDG_DATA_HOME).
RegistrationFiles FilesBelow(const std::filesystem::path& dataHome);
std::filesystem::path UserDataHome();

struct TypeResult {
    bool checked = false;  // the registration was looked at
    bool stale = false;    // a file was missing, out of date or the renewal forced
    bool written = false;  // the files were (re)written
    bool force = false;    // the server registration is to run
};

// Checks the registration for the program file and renews it when it is
// missing, names another program file or force is set. Refreshes the desktop's
// MIME database and default application when it writes.
TypeResult RegisterDocumentTypes(const std::filesystem::path& program, bool force,
                                 const std::filesystem::path& dataHome = UserDataHome());
// Whether the automation control's class is registered with the control file
// of the install tree at programFolder ("register/common", in any case).
bool ControlRegisteredFrom(const std::filesystem::path& programFolder);
// The check the program runs once at start-up: renews the document types
// (force from the switch "Register") and runs the server registration through
// runServers when forced, when the types named another program file, or when
// the automation control is not registered from this installation. Answers
// the notice to show ("Run as Administrator to update.") when the renewal
// could not be written, else "".
std::string StartUpCheck(const std::filesystem::path& program, bool force,
                         const std::filesystem::path& dataHome,
                         const std::function<void()>& runServers);

// A file type a module owns (no open command of the program's): its own
// shared-mime-info package "kestrola-<name>.xml" with the type, its glob and
// its icon, beside the program's. Renewed when missing or different, and
// the MIME database refreshed then; true when the files are current.
struct ModuleFileType {
    const char* name;       // "pls"
    const char* title;      // "Kestrola6 PLS model"
    const char* mimeType;   // "application/x-kestrola6-pls"
    const char* extension;  // ".K6P"
    std::string iconPicture;  // scalable picture (SVG text)
};
bool RegisterModuleFileType(const ModuleFileType& type,
                            const std::filesystem::path& dataHome = UserDataHome());

// Removes the package, the entry and the icons (the modules' types too) and
// refreshes the databases.
bool UnregisterDocumentTypes(const std::filesystem::path& dataHome = UserDataHome());

// Runs a program (no shell: the arguments are passed as they are) and waits at
// most timeoutMs, checking every 100 ms; answers its exit code, -1 when it
// could not start or did not end in time.
int RunAndWait(const std::vector<std::string>& arguments, const std::filesystem::path& folder,
               int timeoutMs);

}  // namespace kestrola::registration
