#pragma once
// The controller, PCI and USB device databases of the configuration wizard:
// "qvAllControllers.ini", "qvAllPCIDevs.ini" and "qvAllUSBDevs.ini" in the
// components folder (device_database_paths.h), read once at construction.
// Each file has "AVAILABLE_CONTROLLERS" / "MAX_INDEX" and one section per
// entry number 0 .. MAX_INDEX; missing or empty sections are no entry.
//
// A file that does not exist gives one warning ("<path> not found" ...), an
// empty reader and IsFileFound() false. Qt-free.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrola::os {
class IniDocument;
}

// The values of a number list ("3,4,5") with its count key (-1 when the key
// is missing): every value before the last comma, and the rest only when
// the count names more values than were found before it.
std::vector<int32_t> QVReadNumberList(std::u16string_view text, int32_t count);

struct CQVControllerEntry {
    int32_t controllerType = -1;
    std::vector<int32_t> commTypes;
    std::vector<int32_t> deviceTypes;
};

struct CQVPCIDeviceEntry {
    std::u16string description;
    std::vector<int32_t> deviceTypes;
    int32_t productId = -1;
    int32_t controllerType = -1;
    int32_t entryNumber = -1;
};

struct CQVUSBDeviceEntry {
    std::u16string description;
    std::u16string devicePrefix;
    std::vector<int32_t> deviceTypes;
    int32_t productId = -1;
    int32_t controllerType = -1;
    int32_t entryNumber = -1;
};

// What the three readers share: locating the file and walking its entries.
class CQVDeviceDatabaseFile {
public:
    bool IsFileFound() const { return m_FileFound; }
    const std::filesystem::path& GetPath() const { return m_Path; }
    void SetDeviceType(int32_t deviceType) { m_DeviceType = deviceType; }

protected:
    explicit CQVDeviceDatabaseFile(const char16_t* fileName);
    // Calls `read` for every entry section of the file, in ascending number.
    template <class Read>
    void ForEachEntry(Read&& read);
    static std::u16string Text(const kestrola::os::IniDocument& ini, const std::u16string& section,
                               const char16_t* key);
    static int32_t Integer(const kestrola::os::IniDocument& ini, const std::u16string& section,
                           const char16_t* key);
    static std::vector<int32_t> List(const kestrola::os::IniDocument& ini,
                                     const std::u16string& section, const char16_t* listKey,
                                     const char16_t* countKey);
    bool Serves(const std::vector<int32_t>& deviceTypes) const;

    std::filesystem::path m_Path;
    bool m_FileFound = false;
    int32_t m_DeviceType = -1;
    std::shared_ptr<const kestrola::os::IniDocument> m_Ini;
};

class CQVControllerDatabase : public CQVDeviceDatabaseFile {
public:
    CQVControllerDatabase();

    // The lowest entry's number when it serves the device type, else -1.
    void GetFirstController(int32_t* entryNumber);
    // False at the end (output untouched); else the next entry as above.
    bool GetNextController(int32_t* entryNumber);
    // The first connection type of the entry; -1 for an unknown entry or an
    // empty list.
    void GetFirstCommType(int32_t entryNumber, int32_t* commType);
    bool GetNextCommType(int32_t* commType);

    const std::map<int32_t, CQVControllerEntry>& Entries() const { return m_Entries; }

private:
    void Report(int32_t* entryNumber) const;

    std::map<int32_t, CQVControllerEntry> m_Entries;
    std::map<int32_t, CQVControllerEntry>::const_iterator m_Cursor = m_Entries.end();
    std::vector<int32_t> m_CommTypes;
    size_t m_CommCursor = 0;
};

// The PCI and USB readers: entries in ascending number, searched by device
// type one per call.
template <class Entry>
class CQVBoardDatabase : public CQVDeviceDatabaseFile {
public:
    void GetFirstEntry(Entry* entry, bool* found);
    bool GetNextEntry(Entry* entry, bool* found);
    // -1 for an entry number the file does not hold.
    void GetProductId(int32_t entryNumber, int32_t* productId) const;
    void GetControllerType(int32_t entryNumber, int32_t* controllerType) const;

    const std::map<int32_t, Entry>& Entries() const { return m_Entries; }

protected:
    explicit CQVBoardDatabase(const char16_t* fileName) : CQVDeviceDatabaseFile(fileName) {}
    // The entries of the file, with the prefix where the entry has one.
    void LoadBoards();
    void Offer(Entry* entry, bool* found) const;

    std::map<int32_t, Entry> m_Entries;
    typename std::map<int32_t, Entry>::const_iterator m_Cursor = m_Entries.end();
};

class CQVPCIDeviceDatabase : public CQVBoardDatabase<CQVPCIDeviceEntry> {
public:
    CQVPCIDeviceDatabase();
};

class CQVUSBDeviceDatabase : public CQVBoardDatabase<CQVUSBDeviceEntry> {
public:
    CQVUSBDeviceDatabase();
    // Empty for an entry number the file does not hold.
    void GetDevicePrefix(int32_t entryNumber, std::u16string* prefix) const;
};
