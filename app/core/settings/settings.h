#pragma once
// Settings of the user interface in ini files: "VQSetup.ini" of the common
// parameter folder holds "Setup", the level and graph files of the interface
// folder hold "Setup"/"UserGUI" and "Setup"/"UserGraph" (chosen by the
// instrument's mode). They are read at start-up, the level and graph files
// again when the mode changes, and written at shutdown when "Setup" changed.
// Also: valid file names, folder creation, the daily backups of the
// instrument configuration file, widget values in ini form and file listings.

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

class CVQRunner;
class CVQTree;
class IVQWidgetService;
struct VQStorePlace;

// "*?<>\"|/" and controls become "_", every ":" after the first too; a
// backslash after a backslash is dropped.
void MakeValidFileName(std::u16string& name);
void MakeValidFileName(char16_t* name);

// Files below folder (sub-folders included, names beginning with "." skipped)
// whose extension equals ext (case ignored; empty: every file).
void ListFolderFiles(const std::u16string& folder, const std::u16string& ext,
                     std::vector<std::u16string>& files);

// The daily backup of "VQConfig.ini" in the acquisition folder: five files
// "VQConfig0.ini" .. "VQConfig4.ini"; a missing or empty configuration file is
// restored from the newest backup instead. now is the moment of the look
// (a backup of the same day in universal time is renewed in place); the
// backup written gets it as its last-write time.
void RotateConfigBackups(const std::u16string& acqFolder, std::time_t now = std::time(nullptr));

// Level and graph file names of a common mode.
std::u16string LevelFileName(int32_t commonMode);
std::u16string GraphFileName(int32_t commonMode);

class CVQSettings {
public:
    explicit CVQSettings(CVQRunner& runner);
    ~CVQSettings();

    // The widget system to use; without one, the one the root offers then.
    void SetWidgets(IVQWidgetService* widgets) { m_pWidgets = widgets; }

    // Creates each folder along the path; the part after the last separator
    // is taken as a file name. E_FAIL when the last folder is missing after.
    HRESULT CreateFolders(const std::u16string& path);

    // Writes the sub-tree as folder + name + ".ini" through the twin ".ino":
    // a failed or empty write never replaces the old file.
    HRESULT SaveIni(const CVQVar& node, const std::u16string& name, const std::u16string& folder);

    // "Info"/"DataFolder", unless set: "My Spectra" in the user's documents
    // folder (made when missing, but never without a home folder to hold it).
    void DefaultDataFolder(CVQStatus* ctx);
    // Reads "Setup" from the common parameters; its "LogLevel" sets the log's
    // threshold unless KESTROLA_LOG does.
    void LoadSettings(CVQStatus* ctx);
    void ReloadLevelFiles(int32_t mode, CVQStatus* ctx);
    // Shutdown: writes the three files when "Setup" changed since loading, and
    // what the current tree keeps from one run to the next when it changed.
    // With a protected store, VQSetup.ini never holds what the store governs.
    // A file that could not be written keeps its old content, the change
    // stays pending for a later save, and the user is told which file it was.
    enum class SaveResult { unchanged, written, failed };
    SaveResult SaveSettingsIfChanged(CVQStatus* ctx);
    // What the current tree keeps from one run to the next (the widgets'
    // states, the modules' parameters and options, the program options of
    // "Info"), one file per branch beside VQSetup.ini, each written when it
    // changed; true when a file was written. The idle form looks at most
    // every kLastingPauseMs, so a run that ends without its shutdown (a
    // crash, a kill) loses at most the last moments.
    bool SaveLastingStatesIfChanged(CVQStatus* ctx);
    bool SaveLastingStatesOnIdle(CVQStatus* ctx);
    static constexpr int32_t kLastingPauseMs = 1000;

    // A protected installation: reads and checks the store, whose governed
    // settings then stand in for the user's own when the settings are read.
    // Empty when it can be used; the reason otherwise.
    std::string UseProtectedStore(const VQStorePlace& place, const std::string& helper);

    // Widget values in ini form: bit 0 of mode writes, 2 only removes the
    // node, anything else reads. file is a wide path.
    int32_t SaveWidgetVars(const CVQVar& path, int32_t mode, const char16_t* file, int32_t kind);

    int32_t CommonMode(CVQStatus* ctx) const;
    void NoteLogInByName() { m_bLoggedInByName = true; }
    int32_t SetupStamp() const { return m_nSetupStamp; }

private:
    static void ApplyLogLevel(const CVQVar& setup);
    void LoadLastingStates(CVQStatus* ctx);
    std::u16string CommonFile(const char16_t* name) const;
    IVQWidgetService* Widgets() const;
    // False when a value could not be written into the file.
    bool WriteWidgetVars(const CVQVar& path, int32_t kind, const std::u16string& file);
    void ReadWidgetVars(const CVQVar& path, const std::u16string& file);

    CVQRunner& m_Runner;
    IVQWidgetService* m_pWidgets = nullptr;
    std::mutex m_Lock;  // the folder buffer of CreateFolders
    std::u16string m_FolderBuffer;
    int32_t m_nSetupStamp = 0;
    std::vector<int64_t> m_LastingStamps;  // per lasting branch, as last read or written
    std::vector<size_t> m_LastingHashes;   // per lasting branch, of the bytes last written
    uint32_t m_nLastingLook = 0;           // tick count of the last idle look
    bool m_bLastingLooked = false;
    int32_t m_nLoadedMode = -1;
    bool m_bLoggedInByName = false;
    std::unique_ptr<CVQTree> m_pStore;  // the protected store as read, when there is one
    std::string m_StoreFile, m_StoreHelper;
};
