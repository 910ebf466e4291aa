// The component inventory: the component libraries of the install tree and a
// fixed list of outside files, with versions and dates, and Components.xml.

#include "hardware/QVConfigBrowserComponent/component_inventory.h"

#include <locale.h>
#include <sys/stat.h>

#include <clocale>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "hardware/QVConfigBrowserComponent/browser.h"
#include "hardware/QVConfigBrowserComponent/support_staging.h"
#include "hardware/QVConfigBrowserComponent/xml_document.h"
#include "platform/os/text.h"

namespace kestrola::browser {

namespace fs = std::filesystem;

namespace {

// Where the outside files of the list are looked for.
const fs::path kSystemFolder = "/usr/lib";

// The outside files listed for support, by their names on the instrument PC.
constexpr const char* kRelatedFiles[] = {
    "olch2x7.ocx",         "olch3x7.ocx",          "cwui.ocx",
    "cwdaq.ocx",           "cwanalysis.ocx",       "gspciolib.dll",
    "iStripChartXControl.ocx", "isDigitalLibrary.ocx", "isAnalogLibrary.ocx",
    "VSlight6.ocx",        "SizerOne.ocx",         "drivers/qvldr2.sys",
    "drivers/qvezusb.sys", "drivers/qvsbloader.sys", "msxml4r.dll",
    "msxml4a.dll",         "msxml4.dll",           "msxml3r.dll",
    "msxml3a.dll",         "msxml3.dll",           "cw3dgrph.ocx",
    "videocapx.ocx",       "drivers/uEye_boot.sys", "drivers/uEye_usb.sys",
    nullptr /* the LStep library found by the component scan */, "HHActiveX.dll",
};

ComponentRow rowOf(const std::map<std::u16string, ComponentEntry>::iterator& at) {
    return {at->first, at->second.date, at->second.version};
}

ComponentEntry entryOf(const fs::path& file) {
    return {ReadComponentVersion(file), FileDateText(file)};
}

using ComponentMap = std::map<std::u16string, ComponentEntry>;
using ComponentCursor = std::optional<ComponentMap::iterator>;

// An empty map gives no cursor, so a later scan's entries are reached only
// through a new first call.
ComponentRow firstRow(ComponentMap& map, ComponentCursor& cursor) {
    cursor.reset();
    if (map.empty()) return {};
    cursor = map.begin();
    return rowOf(*cursor);
}

ComponentRow nextRow(ComponentMap& map, ComponentCursor& cursor) {
    if (!cursor || map.empty()) return {};
    if (++*cursor == map.end()) {
        cursor.reset();
        return {};
    }
    return rowOf(*cursor);
}

}  // namespace

std::u16string ReadComponentVersion(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // Built here so that this library's code holds no second copy of the mark.
    const std::string mark = std::string("Kestrola") + "ComponentVersion=";
    // Four 32-bit numbers and their three dots.
    constexpr size_t kLongestVersion = 4 * 10 + 3;
    // The file is read in pieces, so that a large library takes no more memory
    // than one piece; a mark and its version across two pieces are kept whole.
    std::string window;
    std::vector<char> piece(size_t{1} << 20);
    size_t from = 0;
    for (bool atEnd = false; !atEnd;) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<size_t>(in.gcount());
        atEnd = got == 0 || !in;
        window.append(piece.data(), got);
        size_t keepFrom = window.size() > mark.size() ? window.size() - mark.size() : 0;
        for (size_t at = window.find(mark, from); at != std::string::npos;
             at = window.find(mark, at + 1)) {
            const size_t begin = at + mark.size();
            size_t end = begin;
            int dots = 0;
            bool digit = false;
            for (; end < window.size() && end - begin <= kLongestVersion; ++end) {
                const char c = window[end];
                if (c >= '0' && c <= '9') {
                    digit = true;
                } else if (c == '.' && digit && dots < 3) {
                    ++dots;
                    digit = false;
                } else {
                    break;
                }
            }
            if (end == window.size() && !atEnd) {
                // The version may go on in the next piece.
                keepFrom = std::min(keepFrom, at);
                break;
            }
            if (dots == 3 && digit && end - begin <= kLongestVersion)
                return os::utf8ToUtf16(window.substr(begin, end - begin));
        }
        window.erase(0, keepFrom);
        from = 0;
    }
    return {};
}

std::u16string FileDateText(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    std::tm local{};
    const time_t when = st.st_mtime;
    localtime_r(&when, &local);
    // The names are the C library's own, whatever the user's time locale:
    // support reads them, and a locale's bytes need not be UTF-8.
    static const locale_t cNames = ::newlocale(LC_TIME_MASK, "C", locale_t(0));
    char text[128];
    const char* format = "%A, %B %d, %Y,  %H:%M:%S";
    const size_t n = cNames ? ::strftime_l(text, sizeof text, format, &local, cNames)
                            : std::strftime(text, sizeof text, format, &local);
    return os::utf8ToUtf16(std::string(text, n));
}

void CQVBrowser::scanComponentFolder(const fs::path& folder) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find(".so") != std::string::npos && it->is_regular_file(error)) {
            if (name.find("LStep") != std::string::npos)
                m_LStepPath = it->path();
            else
                m_Components.emplace(os::utf8ToUtf16(name), entryOf(it->path()));
        }
        if (it->is_directory(error) && !it->is_symlink(error)) scanComponentFolder(it->path());
        error.clear();
    }
}

ComponentRow CQVBrowser::GetFirstComponent() {
    const std::optional<std::u16string> root = InstallationRoot();
    if (!root) {
        m_Log.Log(3400, "Could not find QV components: QV Root not found!!\n");
        return {};
    }
    scanComponentFolder(NativePath(*root + u"\\HARDWARE"));
    std::error_code error;
    const fs::path registered = NativePath(*root + u"\\register");
    if (!fs::is_directory(registered, error)) {
        m_Log.Log(3400, "Could not find QV components: directory failure!!\n");
        return {};
    }
    scanComponentFolder(registered);
    return firstRow(m_Components, m_ComponentCursor);
}

ComponentRow CQVBrowser::GetNextComponent() {
    return nextRow(m_Components, m_ComponentCursor);
}

ComponentRow CQVBrowser::GetFirstRelatedComponent() {
    m_RelatedComponents.clear();
    for (const char* file : kRelatedFiles) {
        const fs::path path = file ? kSystemFolder / file : m_LStepPath;
        const std::u16string name =
            file ? os::utf8ToUtf16(fs::path(file).filename().string()) : u"LStep4.dll";
        m_RelatedComponents.emplace(name, path.empty() ? ComponentEntry{} : entryOf(path));
    }
    return firstRow(m_RelatedComponents, m_RelatedCursor);
}

ComponentRow CQVBrowser::GetNextRelatedComponent() {
    return nextRow(m_RelatedComponents, m_RelatedCursor);
}

void CQVBrowser::GatherVersionInfo() {
    const fs::path folder = PrepareStagingSubFolder("VersionInfo");
    if (folder.empty()) return;
    m_ComponentsXml = folder / "Components.xml";
    XmlDocument doc = NewXmlDocument();
    xmlNode* top = doc ? AppendXmlElement(doc.get(), nullptr, u"TarvekUlmen") : nullptr;
    if (!top) return;
    auto add = [&](const char16_t* element, const ComponentRow& row) {
        // A file name XML cannot carry (a control character) would leave no
        // reader able to take the file: that entry is left out.
        if (!XmlCanCarry(row.name) || !XmlCanCarry(row.version) || !XmlCanCarry(row.date)) return;
        xmlNode* entry = AppendXmlElement(doc.get(), top, element);
        SetXmlAttribute(entry, u"Filename", row.name);
        SetXmlAttribute(entry, u"Version", row.version);
        SetXmlAttribute(entry, u"DateCreated", row.date);
    };
    for (ComponentRow row = GetFirstComponent(); !row.name.empty(); row = GetNextComponent())
        add(u"Component", row);
    for (ComponentRow row = GetFirstRelatedComponent(); !row.name.empty();
         row = GetNextRelatedComponent())
        add(u"Related-Component", row);
    if (!SaveXmlDocument(doc.get(), m_ComponentsXml)) m_Log.Log(3400, "Could not save XML file!\n");
}

}  // namespace kestrola::browser
