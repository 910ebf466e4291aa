// The controller, PCI and USB device databases.

#include "hardware/QVDeviceConfig/device_databases.h"

#include <algorithm>
#include <set>

#include "hardware/QVDeviceConfig/device_database_paths.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/ini_file.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace os = kestrola::os;

namespace {

constexpr const char16_t* kIndexSection = u"AVAILABLE_CONTROLLERS";
// A text is read into a buffer of 256 characters: a longer one is cut there.
constexpr size_t kTextLength = 255;

std::u16string Decimal(int32_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

std::vector<int32_t> QVReadNumberList(std::u16string_view text, int32_t count) {
    std::vector<int32_t> values;
    int32_t found = 0;
    for (size_t comma = text.find(u','); comma != std::u16string_view::npos && comma >= 1;
         comma = text.find(u',')) {
        ++found;
        values.push_back(QVLeadingInteger(text.substr(0, comma)));
        text = text.substr(comma + 1);
    }
    if (found < count) values.push_back(QVLeadingInteger(text));
    return values;
}

// ---- the shared file ----

CQVDeviceDatabaseFile::CQVDeviceDatabaseFile(const char16_t* fileName)
    : m_Path(QVComponentsDatabasePath(fileName)) {
    std::error_code error;
    m_FileFound = std::filesystem::is_regular_file(m_Path, error);
    if (!m_FileFound) {
        const std::u16string path = os::utf8ToUtf16(m_Path.string());
        QVErrorPrompt().Ask({path + u" not found\nPlease copy the file to the proper location "
                                    u"before continuing",
                             u"", MB_OK | MB_ICONWARNING});
        return;
    }
    m_Ini = os::loadIniFile(m_Path);
}

template <class Read>
void CQVDeviceDatabaseFile::ForEachEntry(Read&& read) {
    if (!m_Ini) return;
    const int32_t maxIndex = Integer(*m_Ini, kIndexSection, u"MAX_INDEX");
    // The numbers 0 to MAX_INDEX the file has a section for, in order: the
    // walk goes by the file's sections, so a huge MAX_INDEX costs nothing.
    std::set<int32_t> numbers;
    for (const std::u16string& section : m_Ini->sectionNames()) {
        const int32_t number = QVLeadingInteger(section);
        if (number >= 0 && number <= maxIndex && Decimal(number) == section) numbers.insert(number);
    }
    for (const int32_t number : numbers) {
        const std::u16string section = Decimal(number);
        if (m_Ini->entries(section).empty()) continue;
        read(number, section);
    }
}

std::u16string CQVDeviceDatabaseFile::Text(const os::IniDocument& ini, const std::u16string& section,
                                           const char16_t* key) {
    std::u16string text = ini.value(section, key).value_or(std::u16string());
    if (text.size() > kTextLength) text.resize(kTextLength);
    return text;
}

int32_t CQVDeviceDatabaseFile::Integer(const os::IniDocument& ini, const std::u16string& section,
                                       const char16_t* key) {
    // As the private-profile integer reader: an empty value is no value.
    const auto value = ini.value(section, key);
    return value && !value->empty() ? QVLeadingInteger(*value) : -1;
}

std::vector<int32_t> CQVDeviceDatabaseFile::List(const os::IniDocument& ini,
                                                 const std::u16string& section,
                                                 const char16_t* listKey, const char16_t* countKey) {
    return QVReadNumberList(Text(ini, section, listKey), Integer(ini, section, countKey));
}

bool CQVDeviceDatabaseFile::Serves(const std::vector<int32_t>& deviceTypes) const {
    return std::find(deviceTypes.begin(), deviceTypes.end(), m_DeviceType) != deviceTypes.end();
}

// ---- controllers ----

CQVControllerDatabase::CQVControllerDatabase() : CQVDeviceDatabaseFile(u"qvAllControllers.ini") {
    ForEachEntry([this](int32_t number, const std::u16string& section) {
        CQVControllerEntry entry;
        entry.controllerType = Integer(*m_Ini, section, u"CONTROLLER_TYPE");
        entry.deviceTypes = List(*m_Ini, section, u"DEVICES", u"NUMBER_OF_DEVICES");
        entry.commTypes = List(*m_Ini, section, u"COMM_TYPES", u"NUMBER_OF_COMM_TYPES");
        m_Entries[number] = std::move(entry);
    });
    m_Cursor = m_Entries.end();
}

void CQVControllerDatabase::Report(int32_t* entryNumber) const {
    if (entryNumber) *entryNumber = Serves(m_Cursor->second.deviceTypes) ? m_Cursor->first : -1;
}

void CQVControllerDatabase::GetFirstController(int32_t* entryNumber) {
    m_Cursor = m_Entries.begin();
    if (m_Cursor == m_Entries.end()) {
        if (entryNumber) *entryNumber = -1;
        return;
    }
    Report(entryNumber);
}

bool CQVControllerDatabase::GetNextController(int32_t* entryNumber) {
    if (m_Cursor == m_Entries.end() || ++m_Cursor == m_Entries.end()) return false;
    Report(entryNumber);
    return true;
}

void CQVControllerDatabase::GetFirstCommType(int32_t entryNumber, int32_t* commType) {
    const auto found = m_Entries.find(entryNumber);
    m_CommTypes = found != m_Entries.end() ? found->second.commTypes : std::vector<int32_t>();
    m_CommCursor = 0;
    if (commType) *commType = m_CommTypes.empty() ? -1 : m_CommTypes.front();
}

bool CQVControllerDatabase::GetNextCommType(int32_t* commType) {
    if (m_CommCursor + 1 >= m_CommTypes.size()) return false;
    ++m_CommCursor;
    if (commType) *commType = m_CommTypes[m_CommCursor];
    return true;
}

// ---- boards ----

template <class Entry>
void CQVBoardDatabase<Entry>::Offer(Entry* entry, bool* found) const {
    if (found) *found = false;
    if (!Serves(m_Cursor->second.deviceTypes)) return;
    if (entry) *entry = m_Cursor->second;
    if (found) *found = true;
}

template <class Entry>
void CQVBoardDatabase<Entry>::GetFirstEntry(Entry* entry, bool* found) {
    if (found) *found = false;
    m_Cursor = m_Entries.begin();
    if (m_Cursor != m_Entries.end()) Offer(entry, found);
}

template <class Entry>
bool CQVBoardDatabase<Entry>::GetNextEntry(Entry* entry, bool* found) {
    if (m_Cursor == m_Entries.end() || ++m_Cursor == m_Entries.end()) return false;
    Offer(entry, found);
    return true;
}

template <class Entry>
void CQVBoardDatabase<Entry>::GetProductId(int32_t entryNumber, int32_t* productId) const {
    const auto found = m_Entries.find(entryNumber);
    if (productId) *productId = found != m_Entries.end() ? found->second.productId : -1;
}

template <class Entry>
void CQVBoardDatabase<Entry>::GetControllerType(int32_t entryNumber, int32_t* controllerType) const {
    const auto found = m_Entries.find(entryNumber);
    if (controllerType) *controllerType = found != m_Entries.end() ? found->second.controllerType : -1;
}

template <class Entry>
void CQVBoardDatabase<Entry>::LoadBoards() {
    ForEachEntry([this](int32_t number, const std::u16string& section) {
        Entry entry;
        entry.description = Text(*m_Ini, section, u"DESCRIPTION");
        entry.deviceTypes = List(*m_Ini, section, u"DEVICES", u"NUMBER_OF_DEVICES");
        if constexpr (requires { entry.devicePrefix; })
            entry.devicePrefix = Text(*m_Ini, section, u"DEV_PREFIX");
        entry.productId = Integer(*m_Ini, section, u"PROD_ID");
        entry.controllerType = Integer(*m_Ini, section, u"QV_CONTROLLER_TYPE");
        entry.entryNumber = number;
        m_Entries[number] = std::move(entry);
    });
    m_Cursor = m_Entries.end();
}

template class CQVBoardDatabase<CQVPCIDeviceEntry>;
template class CQVBoardDatabase<CQVUSBDeviceEntry>;

CQVPCIDeviceDatabase::CQVPCIDeviceDatabase() : CQVBoardDatabase(u"qvAllPCIDevs.ini") {
    LoadBoards();
}

CQVUSBDeviceDatabase::CQVUSBDeviceDatabase() : CQVBoardDatabase(u"qvAllUSBDevs.ini") {
    LoadBoards();
}

void CQVUSBDeviceDatabase::GetDevicePrefix(int32_t entryNumber, std::u16string* prefix) const {
    const auto found = m_Entries.find(entryNumber);
    if (prefix) *prefix = found != m_Entries.end() ? found->second.devicePrefix : std::u16string();
}
