/*
 * Reads an INI file of monochromator models into memory during construction and answers lookups
 * from there. Construction settles the path, checks that the file exists and fills two maps,
 * entries by id and ids by name. The model walk, the selection and the controller walk run on
 * those maps with cursors kept in the object, so a GetFirst call has to come before its GetNext
 * calls. The child link and the USB product id are looked up in the file again at each call.
 * Reading goes through the platform's private-profile functions, where an absent key shows up as
 * the default that was passed.
 */
#include "hardware/QVMono/database/mono_database.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>

#include "hardware/QVConfigBrowserComponent/config_browser_interface.h"
#include "hardware/support/error_prompt.h"
#include "platform/com/class_registry.h"
#include "platform/com/com_ptr.h"
#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/registry.h"
#include "platform/os/wide_format.h"
#include "platform/os/win_constants.h"

namespace os = kestrola::os;
namespace com = kestrola::com;

namespace {

// A model name holds at most this many characters (the rest is cut).
constexpr uint32_t kNameLimit = 255;

// Begins and ends with a backslash, so that it fits straight between a root stripped of its
// trailing separators and a file name.
constexpr const char16_t* kSubFolder = u"\\Common\\QV Components\\Monos\\QVMono\\";

// Reads as atoi does: "12abc" gives 12, "-3" gives -3, and a text that starts with no number gives
// 0. Blanks and tabs in front are skipped.
int32_t leadingInteger(std::u16string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) negative = text[at++] == u'-';
    int64_t value = 0;
    // The bound on value ends the loop after ten significant digits at most, so the 64-bit sum
    // cannot overflow. For example, 99999999999 stops at 9999999999 and the clamp below turns it
    // into 2147483647.
    while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && value < 1'000'000'000)
        value = value * 10 + (text[at++] - u'0');
    // A number beyond the integer's range reads as its nearest end.
    if (negative) value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The installation's application type from the configuration browser; 0
// when it cannot be asked.
int32_t applicationType() {
    com::ComPtr<QVCONFIGBROWSERCOMPONENTLib::IQVConfigBrowerInterface> browser;
    if (FAILED(com::createInstance(QVCONFIGBROWSERCOMPONENTLib::kBrowserIndependentProgId,
                                   &browser)) ||
        !browser)
        return 0;
    int32_t type = 0;
    // A failed call counts as type 0, with which LoadEntries keeps the plain names.
    return SUCCEEDED(browser->GetDefaultApplicationType(&type)) ? type : 0;
}

}  // namespace

// A missing registry value and an empty one both fall back to the relative folder. Trailing
// separators of either kind are stripped from the result, so "C:\App\" comes back as "C:\App" and
// joins with kSubFolder without a doubled backslash.
std::u16string CQVMonoDatabase::InstallationRoot() {
    std::u16string root =
        os::regGetString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tarvek Ulmen", u"szPellwinRootDir")
            .value_or(u"");
    if (root.empty()) root = u"Register\\Acquisition";
    while (!root.empty() && (root.back() == u'\\' || root.back() == u'/')) root.pop_back();
    return root;
}

CQVMonoDatabase::CQVMonoDatabase()
    : CQVMonoDatabase(InstallationRoot() + kSubFolder + u"qvAllMonos.ini") {}

CQVMonoDatabase::CQVMonoDatabase(std::u16string path, bool warnWhenMissing)
    : m_Path(std::move(path)) {
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as not found, where the
    // other overload would throw out of the constructor.
    m_Found = std::filesystem::is_regular_file(os::mapPath(m_Path), ec);
    if (m_Found) {
        LoadEntries();
    } else if (warnWhenMissing) {
        QVErrorPrompt().Ask({m_Path +
                                 u" not found\nPlease copy the file to the proper location before "
                                 u"continuing",
                             u"QVMono", MB_OK | MB_ICONEXCLAMATION});
    }
}

// The size passed is the limit plus one because the profile function counts the terminator: a
// limit of 255 asks for 256 units and yields up to 255 characters. The cap of 259 keeps the size
// within the buffer's 260 units.
std::u16string CQVMonoDatabase::Text(const std::u16string& section, const char16_t* key,
                                     uint32_t limit) const {
    char16_t buffer[260] = {};
    os::getPrivateProfileString(section.c_str(), key, u"", buffer, std::min<uint32_t>(limit, 259) + 1,
                                m_Path.c_str());
    return buffer;
}

int32_t CQVMonoDatabase::Integer(const char16_t* section, const char16_t* key,
                                 int32_t fallback) const {
    return os::getPrivateProfileInt(section, key, fallback, m_Path.c_str());
}

// Without a key the profile function lists the names of the section's keys, so a length above 0
// means that there is at least one. Eight units are enough, since a list cut short still has a
// length above 0.
bool CQVMonoDatabase::SectionHasKeys(int32_t id) const {
    char16_t buffer[8] = {};
    const std::u16string section = os::formatW(u"%i", id);
    return os::getPrivateProfileString(section.c_str(), nullptr, u"", buffer, 8, m_Path.c_str()) > 0;
}

// The length check keeps the 64-bit sum from overflowing, and ten digits are the most an int32_t
// needs. Writing the value back and comparing refuses other spellings: "007" parses to 7, is
// written as "7" and does not match. *id is set on success only.
bool CQVMonoDatabase::ParseId(std::u16string_view name, int32_t* id) {
    // A section is the id's when its name is the id as "%i" writes it.
    if (name.empty() || name.size() > 10) return false;
    int64_t value = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    if (value > INT32_MAX || os::formatW(u"%i", static_cast<int32_t>(value)) != name) return false;
    *id = static_cast<int32_t>(value);
    return true;
}

// An item followed by a comma is taken as it stands; the text after the last comma is taken only
// if count exceeds the items so far. "2,5,7" gives 2, 5, 7 with count 3 but 2, 5 with count 2. A
// count of -1, as read for an absent key, drops the tail. A comma at the very start of the
// remaining text ends the loop.
std::vector<int32_t> CQVMonoDatabase::ParseControllers(std::u16string_view list, int32_t count) {
    std::vector<int32_t> controllers;
    int32_t items = 0;
    for (size_t comma = list.find(u','); comma != std::u16string_view::npos && comma > 0;
         comma = list.find(u',')) {
        ++items;
        controllers.push_back(leadingInteger(list.substr(0, comma)));
        list = list.substr(comma + 1);
    }
    if (items < count) controllers.push_back(leadingInteger(list));
    return controllers;
}

void CQVMonoDatabase::LoadEntries() {
    m_Entries.clear();
    m_IdsByName.clear();
    // A MAX_INDEX that is absent (read as -1), 0 or negative leaves both maps empty.
    const int32_t maxIndex = Integer(u"MONODBINFO", u"MAX_INDEX", -1);
    // The application type matters only when there are entries to name, so the COM component is
    // not created for an empty database.
    const int32_t appType = maxIndex > 0 ? applicationType() : 0;
    // The ids 1 to MAX_INDEX that the file has a section for, in order: the
    // walk goes by the file's sections, so a huge MAX_INDEX costs nothing.
    std::set<int32_t> ids;
    if (maxIndex > 0) {
        for (const std::u16string& name : os::loadIniFile(os::mapPath(m_Path))->sectionNames()) {
            int32_t id = 0;
            if (!ParseId(name, &id) || id < 1 || id > maxIndex) continue;
            ids.insert(id);
        }
    }
    for (const int32_t id : ids) {
        if (!SectionHasKeys(id)) continue;
        const std::u16string section = os::formatW(u"%i", id);
        CQVMonoDBEntry entry;
        entry.name = Text(section, u"Name", kNameLimit);
        const std::u16string benchel = Text(section, u"BenchelName");
        // With application type 1 a model goes by its BenchelName where it has one. This is
        // settled before m_IdsByName is filled, so SelectMono then finds the model by that name
        // and not by its Name.
        if (appType == 1 && !benchel.empty()) entry.name = benchel;
        entry.description = Text(section, u"Description");
        entry.productLine = Text(section, u"Product_Line");
        entry.controllers = ParseControllers(Text(section, u"SUPPORTED_CONTROLLERS"),
                                             Integer(section.c_str(), u"NUMBER_OF_CONTROLLERS", -1));
        // Ids come in rising order and the assignment overwrites, so of two models with one name
        // the higher id is found by name, while both stay in m_Entries. This has to come before
        // the move below, after which entry.name can no longer be relied on.
        m_IdsByName[entry.name] = id;
        m_Entries[id] = std::move(entry);
    }
    // Parks the walk at the end, so that GetNextMono answers false until GetFirstMono has started
    // a walk.
    m_Walk = m_Entries.end();
}

// Reads through m_Walk, so the caller must have it on an entry and not at the end. An output the
// caller does not want may be null.
bool CQVMonoDatabase::Report(int32_t id, std::u16string* name, std::u16string* description,
                             std::u16string* productLine) {
    const CQVMonoDBEntry& entry = m_Walk->second;
    if (name) *name = entry.name;
    if (description) *description = entry.description;
    if (productLine) *productLine = entry.productLine;
    (void)id;
    return true;
}

bool CQVMonoDatabase::GetFirstMono(int32_t* id, std::u16string* name,
                                   std::u16string* description, std::u16string* productLine) {
    m_Walk = m_Entries.begin();
    if (m_Walk == m_Entries.end()) return false;
    if (id) *id = m_Walk->first;
    return Report(m_Walk->first, name, description, productLine);
}

bool CQVMonoDatabase::GetNextMono(int32_t* id, std::u16string* name,
                                  std::u16string* description, std::u16string* productLine) {
    // The end is tested before the step because advancing an end iterator is undefined. A finished
    // walk therefore goes on answering false.
    if (m_Walk == m_Entries.end() || ++m_Walk == m_Entries.end()) return false;
    if (id) *id = m_Walk->first;
    return Report(m_Walk->first, name, description, productLine);
}

// An unknown name selects -1. Loading takes ids from 1 up, so no entry has that id and the
// controller walk finds nothing.
void CQVMonoDatabase::SelectMono(const std::u16string& name) {
    auto found = m_IdsByName.find(name);
    SelectMonoById(found == m_IdsByName.end() ? -1 : found->second);
}

void CQVMonoDatabase::SelectMonoById(int32_t id) {
    m_Selected = id;
}

// Copies the selected model's list and starts at its first item. A selection made later does not
// disturb a walk under way; it takes effect when this is called again.
bool CQVMonoDatabase::GetFirstSupportedController(int32_t* type) {
    auto found = m_Entries.find(m_Selected);
    m_SelectedControllers =
        found == m_Entries.end() ? std::vector<int32_t>{} : found->second.controllers;
    m_ControllerWalk = 0;
    if (m_SelectedControllers.empty()) {
        if (type) *type = -1;
        return false;
    }
    if (type) *type = m_SelectedControllers.front();
    return true;
}

// m_ControllerWalk is the place of the item last given. Comparing place plus one with the size
// also works for an empty list, where size minus one would wrap round. At the end the place is set
// to the size, so further calls keep answering false with -1.
bool CQVMonoDatabase::GetNextSupportedController(int32_t* type) {
    if (m_ControllerWalk + 1 >= m_SelectedControllers.size()) {
        m_ControllerWalk = m_SelectedControllers.size();
        if (type) *type = -1;
        return false;
    }
    if (type) *type = m_SelectedControllers[++m_ControllerWalk];
    return true;
}

std::u16string CQVMonoDatabase::GetMonoName(int32_t id) const {
    auto found = m_Entries.find(id);
    return found == m_Entries.end() ? std::u16string() : found->second.name;
}

// The link to the child comes from the file, but the child's texts come from the loaded entries,
// so a child that was not loaded gives false. On false no output is written.
bool CQVMonoDatabase::GetChildMono(int32_t id, std::u16string* name, std::u16string* productLine,
                                   std::u16string* description, int32_t* childId) const {
    const int32_t maxIndex = Integer(u"MONODBINFO", u"MAX_INDEX", -1);
    if (maxIndex < id || !SectionHasKeys(id)) return false;
    const int32_t child = Integer(os::formatW(u"%i", id).c_str(), u"CHILD_MONO", -1);
    if (child <= 0 || child >= maxIndex) return false;
    auto found = m_Entries.find(child);
    if (found == m_Entries.end()) return false;
    if (name) *name = found->second.name;
    if (productLine) *productLine = found->second.productLine;
    if (description) *description = found->second.description;
    if (childId) *childId = child;
    return true;
}

// A section that has keys but no USB_PRODUCT_ID still answers true, with *productId at -1. On
// false the output is left as it was.
bool CQVMonoDatabase::GetUsbProductId(int32_t id, int32_t* productId) const {
    const int32_t maxIndex = Integer(u"MONODBINFO", u"MAX_INDEX", -1);
    if (maxIndex < id || !SectionHasKeys(id)) return false;
    if (productId) *productId = Integer(os::formatW(u"%i", id).c_str(), u"USB_PRODUCT_ID", -1);
    return true;
}
