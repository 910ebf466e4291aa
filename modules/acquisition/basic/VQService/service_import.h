#pragma once
// The import of the previous major version's "ZMBConfig.ini": the reader of
// that file and what the steps of the import share.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sdk/vq_status.h"
#include "sdk/vq_tree.h"

namespace service {

// Read-only access to the previous version's ini file, with its rules:
// texts of at most `size` characters (empty by default), numbers parsed as
// the C library does (a missing key or a text without digits gives 0).
class PreviousIni {
public:
    explicit PreviousIni(std::filesystem::path file) : m_File(std::move(file)) {}
    std::string Text(const char* section, const std::string& key, size_t size = 256,
                     const char* def = "") const;
    int32_t Int(const char* section, const std::string& key, int32_t def = 0) const;
    // atoi and atof of the text read into `size` characters; a whole number
    // beyond the 32-bit range gives the nearest end of it.
    int32_t TextInt(const char* section, const std::string& key, size_t size = 256) const;
    double Double(const char* section, const std::string& key, size_t size = 256) const;
    // A count of listed entries ("DevicesArraySize", "Count"): one above
    // `limit` is no list to walk; the first `limit` are read and the error
    // list says so. Lists kept as choices of a record hold kMaxChoices, one
    // bit of its "Skip" mask each.
    static constexpr int32_t kMaxListEntries = 512;
    static constexpr int32_t kMaxChoices = 32;
    int32_t ListCount(const char* section, const std::string& key, CVQStatus* ctx,
                      int32_t limit = kMaxListEntries) const;
    // A binary record; false when missing or its size or checksum is wrong.
    bool Struct(const char* section, const std::string& key, void* data, uint32_t size) const;
    const std::filesystem::path& File() const { return m_File; }

private:
    std::filesystem::path m_File;
};

std::string Indexed(const char* pattern, int32_t i);
std::string Indexed(const char* pattern, int32_t i, int32_t j);

// What the device list of the previous version named.
struct PreviousDevices {
    int32_t instrument = 0;
    int32_t detector = 0;
    bool andor = false;
    bool stage = false;
    bool scanner = false;
    bool manualGrating = false;
    bool switchBox = false;
    bool sorvex = false;
};

void DetectPreviousDevices(const PreviousIni& ini, PreviousDevices& found, CVQStatus* ctx);
// Settles the instrument after the devices; returns its device node.
CVQVar SettleInstrument(PreviousDevices& found, CVQStatus* ctx);
void ImportStageSettings(const PreviousIni& ini, CVQStatus* ctx);
void ImportScannerSettings(const PreviousIni& ini, CVQStatus* ctx);
void ImportSwitchBox(const PreviousIni& ini, CVQStatus* ctx);
void ImportManualList(const PreviousIni& ini, const char* section, const char* selector, bool valuesFromNames,
                      CVQStatus* ctx);
void ImportVessarController(const PreviousIni& ini, const PreviousDevices& found, const CVQVar& device,
                            CVQStatus* ctx);
void ImportTricenMotors(const PreviousIni& ini, CVQStatus* ctx);
void ImportTricenSpectrometer(const PreviousIni& ini, const CVQVar& device, CVQStatus* ctx);
void ImportNewGenSpectrometer(const PreviousIni& ini, const CVQVar& device, CVQStatus* ctx);
void ImportNewGenAccessories(const PreviousIni& ini, CVQStatus* ctx);
void ImportVideoDevices(const PreviousIni& ini, CVQStatus* ctx);
void ImportDetectorFiles(const PreviousIni& ini, const std::filesystem::path& folder,
                         const PreviousDevices& found, CVQStatus* ctx);

// The acquisition parameters folder as a native path (created).
std::filesystem::path AcquisitionFolder(CVQStatus* ctx);
// Copies source over target through a temporary file and a rename, so that a
// failed copy keeps the old target; false (target kept) without a source.
bool ReplaceFile(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace service
