#include "app/core/settings/protection_file.h"

#include <strings.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/os/folders.h"

namespace fs = std::filesystem;

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool SameName(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

VQProtectionFile Refused(std::string problem) {
    VQProtectionFile file;
    file.present = true;
    file.problem = std::move(problem);
    return file;
}

// Stores one key of the section; false with the reason for an unknown or a
// repeated key.
bool TakeKey(VQProtectionFile& file, const std::string& key, const std::string& value,
             std::vector<std::string>& seen, std::string& problem) {
    for (const std::string& earlier : seen)
        if (SameName(earlier, key.c_str())) {
            problem = "its Protection.ini gives \"" + key + "\" twice";
            return false;
        }
    seen.push_back(key);
    if (SameName(key, "Required")) {
        if (value != "0" && value != "1") {
            problem = "its Protection.ini says Required=" + value + " where 0 or 1 belongs";
            return false;
        }
        file.required = value == "1";
    } else if (SameName(key, "SuperUserHash")) {
        file.superUserHash = value;
    } else if (SameName(key, "ServiceHash")) {
        file.serviceHash = value;
    } else if (SameName(key, "StoreFolder")) {
        if (value.empty() || value[0] != '/') {
            problem = "its Protection.ini gives a StoreFolder that is not a full path";
            return false;
        }
        file.storeFolder = value;
    } else {
        problem = "its Protection.ini has the unknown key \"" + key + "\"";
        return false;
    }
    return true;
}

}  // namespace

VQProtectionFile VQParseProtectionText(const std::string& text) {
    if (text.find('\0') != std::string::npos)
        return Refused("its Protection.ini holds a zero byte");
    std::string body = text;
    if (body.compare(0, 3, "\xEF\xBB\xBF") == 0) body.erase(0, 3);
    if (body.find_first_not_of(" \t\r\n") == std::string::npos)
        return Refused("its Protection.ini is empty");
    VQProtectionFile file;
    file.present = true;
    bool inSection = false, sectionSeen = false;
    std::vector<std::string> seen;
    std::istringstream lines(body);
    std::string raw;
    while (std::getline(lines, raw)) {
        const std::string line = Trimmed(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return Refused("its Protection.ini has the broken section line \"" + line + "\"");
            const std::string name = Trimmed(line.substr(1, line.size() - 2));
            if (!SameName(name, "Protection"))
                return Refused("its Protection.ini has the unknown section [" + name + "]");
            if (sectionSeen) return Refused("its Protection.ini has [Protection] twice");
            inSection = sectionSeen = true;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return Refused("its Protection.ini has the line \"" + line + "\" without a value");
        const std::string key = Trimmed(line.substr(0, equals));
        if (!inSection)
            return Refused("its Protection.ini gives \"" + key + "\" outside [Protection]");
        std::string problem;
        if (!TakeKey(file, key, Trimmed(line.substr(equals + 1)), seen, problem))
            return Refused(problem);
    }
    if (!sectionSeen) return Refused("its Protection.ini has no [Protection] section");
    bool hasRequired = false;
    for (const std::string& key : seen) hasRequired = hasRequired || SameName(key, "Required");
    if (!hasRequired) return Refused("its Protection.ini does not say whether it is Required");
    return file;
}

VQProtectionFile VQReadProtectionFile(const fs::path& installRoot) {
    const fs::path path = kestrola::os::findCaseInsensitive(installRoot, u"Protection.ini");
    if (path.empty()) return {};
    std::error_code error;
    if (!fs::is_regular_file(path, error)) return Refused("its Protection.ini is not a file");
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return Refused("its Protection.ini cannot be read");
    if (!in.is_open()) return Refused("its Protection.ini cannot be read");
    return VQParseProtectionText(text);
}
