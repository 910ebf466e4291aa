#include "tools/registration/file_types.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/os/registry.h"
#include "platform/os/text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace kestrola::registration {

namespace {

constexpr const char* kPackageName = "kestrola.xml";
constexpr const char* kDesktopName = "kestrola.desktop";
constexpr int kToolTimeoutMs = 30000;
// The automation control: its class and its file in the install tree.
constexpr const char16_t* kControlClassId = u"{084B94EF-4DA1-4964-A142-6AD6C4B3E1C9}";
constexpr const char* kControlFile = "VQAutomation.so";

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The Exec value of a desktop entry: the program quoted, its quotes and
// backslashes escaped as the entry format asks, then the file argument.
std::string ExecLine(const fs::path& program) {
    std::string quoted = "\"";
    for (char c : program.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\" %f";
}

std::string PackageText() {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const DocumentType& type : DocumentTypes()) {
        xml << "  <mime-type type=\"" << MimeTypeOf(type) << "\">\n"
            << "    <comment>" << kestrola::os::escapeMarkup(type.title) << "</comment>\n"
            << "    <glob pattern=\"*" << Lower(type.extension) << "\"/>\n"
            << "    <icon name=\"" << IconNameOf(type) << "\"/>\n"
            << "  </mime-type>\n";
    }
    xml << "</mime-info>\n";
    return xml.str();
}

std::string DesktopText(const fs::path& program) {
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=Kestrola\n"
          << "Comment=Optical spectroscopy: spectra, maps, videos and images\n"
          << "Exec=" << ExecLine(program) << "\n"
          << "Icon=kestrola\n"
          << "Terminal=false\n"
          << "NoDisplay=false\n"
          << "Categories=Science;Education;\n"
          << "MimeType=";
    for (const DocumentType& type : DocumentTypes()) entry << MimeTypeOf(type) << ';';
    entry << "\n";
    return entry.str();
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The open command of a desktop entry (its first "Exec=" line), "" without one.
std::string ExecOf(const std::string& entry) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec=")) return line.substr(5);
    return {};
}

// Written whole to a twin first, so a failed write never leaves half a file.
bool WriteAll(const fs::path& file, const std::string& text) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    const fs::path twin = file.string() + ".new";
    bool written;
    {
        std::ofstream out(twin, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        written = !out.fail();
    }
    if (written) fs::rename(twin, file, error);
    if (written && !error) return true;
    fs::remove(twin, error);
    return false;
}

// Every picture the registration installs, by file.
std::vector<std::pair<fs::path, std::string>> IconFiles(const RegistrationFiles& files) {
    std::vector<std::pair<fs::path, std::string>> icons;
    icons.emplace_back(files.appIcon, IconPicture(0));
    for (const DocumentType& type : DocumentTypes())
        icons.emplace_back(files.icons / (IconNameOf(type) + ".svg"), IconPicture(type.iconIndex));
    return icons;
}

bool IconsCurrent(const RegistrationFiles& files) {
    for (const auto& [file, picture] : IconFiles(files))
        if (!fs::exists(file) || ReadAll(file) != picture) return false;
    return true;
}

void RefreshDatabases(const fs::path& dataHome) {
    RunAndWait({"update-mime-database", (dataHome / "mime").string()}, dataHome, kToolTimeoutMs);
    RunAndWait({"update-desktop-database", (dataHome / "applications").string()}, dataHome,
               kToolTimeoutMs);
}

}  // namespace

const std::vector<DocumentType>& DocumentTypes() {
    // Never destroyed: the program registers its types on a thread of its
    // own, which may still read them while an exit() (the toolkit's, when
    // the display goes away) runs the static destructors.
    static const std::vector<DocumentType>& types = *new std::vector<DocumentType>{
        {"Kestrola6 Spectrum", "Kestrola6.S", ".K6S", 1},
        {"Kestrola6 Map", "Kestrola6.M", ".K6M", 2},
        {"Kestrola6 Video", "Kestrola6.V", ".K6V", 3},
        {"Kestrola6 Image", "Kestrola6.I", ".K6I", 4},
        {"Kestrola6 Grainseek", "Kestrola6.GS", ".K6GS", 4},
        {"Kestrola6 Signed Spectrum", "Kestrola6.SS", ".K6SS", 5},
        {"Kestrola6 Signed Map", "Kestrola6.MS", ".K6MS", 6},
        {"Kestrola6 Signed Video", "Kestrola6.VS", ".K6VS", 7},
        {"Kestrola6 Signed Image", "Kestrola6.IS", ".K6IS", 8},
        {"Kestrola6 Signed Grainseek", "Kestrola6.IGS", ".K6GSS", 8},
    };
    return types;
}

std::string MimeTypeOf(const DocumentType& type) {
    std::string name = Lower(type.progId);
    std::replace(name.begin(), name.end(), '.', '-');
    return "application/x-" + name;
}

std::string IconNameOf(const DocumentType& type) {
    std::string name = MimeTypeOf(type);
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

std::string IconPicture(int iconIndex) {
    // Family colours: spectrum, map, video, image.
    static const char* const kBand[] = {"#2f6fb3", "#2f9e5a", "#b3562f", "#8a4fb3"};
    std::ostringstream svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
           "viewBox=\"0 0 64 64\">\n";
    if (iconIndex <= 0 || iconIndex > 8) {
        svg << "<rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"10\" fill=\"#1d3557\"/>\n"
               "<path d=\"M8 48 L20 46 L26 40 L30 14 L34 40 L40 44 L46 30 L50 44 L56 48\" "
               "fill=\"none\" stroke=\"#ffd166\" stroke-width=\"4\" stroke-linejoin=\"round\"/>\n"
               "<path d=\"M8 52 H56\" stroke=\"#a8dadc\" stroke-width=\"2\"/>\n</svg>\n";
        return svg.str();
    }
    const int family = (iconIndex - 1) % 4;
    const bool sealed = iconIndex > 4;
    svg << "<path d=\"M12 4 H42 L54 16 V60 H12 Z\" fill=\"#ffffff\" stroke=\"#4a4a4a\" "
           "stroke-width=\"2\"/>\n"
           "<path d=\"M42 4 V16 H54\" fill=\"#dddddd\" stroke=\"#4a4a4a\" stroke-width=\"2\"/>\n"
        << "<rect x=\"13\" y=\"50\" width=\"40\" height=\"9\" fill=\"" << kBand[family] << "\"/>\n";
    switch (family) {
        case 0:  // a spectrum with two peaks
            svg << "<path d=\"M16 44 L24 42 L28 20 L32 42 L38 40 L42 30 L46 42 L50 44\" "
                   "fill=\"none\" stroke=\""
                << kBand[family] << "\" stroke-width=\"3\" stroke-linejoin=\"round\"/>\n";
            break;
        case 1:  // a map: a grid of intensities
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col)
                    svg << "<rect x=\"" << 18 + col * 10 << "\" y=\"" << 18 + row * 10
                        << "\" width=\"9\" height=\"9\" fill=\"" << kBand[family]
                        << "\" fill-opacity=\"" << 0.25 + 0.25 * ((row + col) % 3) << "\"/>\n";
            break;
        case 2:  // a video: a frame with a play mark
            svg << "<rect x=\"16\" y=\"20\" width=\"34\" height=\"24\" fill=\"none\" stroke=\""
                << kBand[family] << "\" stroke-width=\"3\"/>\n"
                << "<path d=\"M28 25 L40 32 L28 39 Z\" fill=\"" << kBand[family] << "\"/>\n";
            break;
        default:  // an image: a hill under a sun
            svg << "<circle cx=\"42\" cy=\"24\" r=\"5\" fill=\"#e0a800\"/>\n"
                << "<path d=\"M16 46 L28 28 L36 38 L40 34 L50 46 Z\" fill=\"" << kBand[family]
                << "\"/>\n";
    }
    if (sealed)
        svg << "<circle cx=\"48\" cy=\"48\" r=\"10\" fill=\"#c1121f\" stroke=\"#ffffff\" "
               "stroke-width=\"2\"/>\n"
               "<path d=\"M43 48 L47 52 L53 44\" fill=\"none\" stroke=\"#ffffff\" "
               "stroke-width=\"3\"/>\n";
    svg << "</svg>\n";
    return svg.str();
}

fs::path UserDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') return xdg;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share";
}

RegistrationFiles FilesBelow(const fs::path& dataHome) {
    const fs::path icons = dataHome / "icons" / "hicolor" / "scalable";
    return {dataHome / "mime" / "packages" / kPackageName, dataHome / "applications" / kDesktopName,
            icons / "mimetypes", icons / "apps" / "kestrola.svg"};
}

TypeResult RegisterDocumentTypes(const fs::path& program, bool force, const fs::path& dataHome) {
    TypeResult result;
    result.checked = true;
    result.force = force;
    const RegistrationFiles files = FilesBelow(dataHome);
    const std::string package = PackageText();
    const std::string desktop = DesktopText(program);
    // The types are known but the entry's open command is gone (the entry
    // too) or starts another program file (the installation moved): renew
    // all and ask for the servers. An entry that differs elsewhere is only
    // written again; on a fresh machine (neither file) nothing is forced.
    if (fs::exists(files.desktop) ? ExecOf(ReadAll(files.desktop)) != ExecLine(program)
                                  : fs::exists(files.package))
        result.force = true;
    const bool current = fs::exists(files.package) && ReadAll(files.package) == package &&
                         fs::exists(files.desktop) && ReadAll(files.desktop) == desktop &&
                         IconsCurrent(files) && !result.force;
    if (current) return result;
    result.stale = true;
    for (const auto& [file, picture] : IconFiles(files))
        if (!WriteAll(file, picture)) return result;
    if (!WriteAll(files.package, package) || !WriteAll(files.desktop, desktop)) return result;
    result.written = true;
    RefreshDatabases(dataHome);
    std::vector<std::string> defaults = {"xdg-mime", "default", kDesktopName};
    for (const DocumentType& type : DocumentTypes()) defaults.push_back(MimeTypeOf(type));
    RunAndWait(defaults, dataHome, kToolTimeoutMs);
    return result;
}

bool ControlRegisteredFrom(const fs::path& programFolder) {
    const std::optional<std::u16string> registered = kestrola::os::regGetString(
        HKEY_CLASSES_ROOT, u"CLSID\\" + std::u16string(kControlClassId) + u"\\InprocServer32", u"");
    if (!registered) return false;
    const std::string expected = (programFolder / "register" / "common" / kControlFile).string();
    return Lower(kestrola::os::utf16ToUtf8(*registered)) == Lower(expected);
}

std::string StartUpCheck(const fs::path& program, bool force, const fs::path& dataHome,
                         const std::function<void()>& runServers) {
    TypeResult result = RegisterDocumentTypes(program, force, dataHome);
    // The servers are registered again when forced, when the registration named
    // another program file, or when the automation control's class is missing or
    // names another installation's control; a type written anew alone does not.
    if (!ControlRegisteredFrom(program.parent_path())) result.force = true;
    if (result.force && runServers) runServers();
    // Renewal was due (forced, or something was missing or stale) but did not land.
    return result.stale && !result.written ? "Run as Administrator to update." : "";
}

namespace {

std::string IconNameOf(const ModuleFileType& type) {
    std::string name = type.mimeType;
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

}  // namespace

bool RegisterModuleFileType(const ModuleFileType& type, const fs::path& dataHome) {
    const RegistrationFiles files = FilesBelow(dataHome);
    const fs::path package = files.package.parent_path() / ("kestrola-" + std::string(type.name) + ".xml");
    const fs::path icon = files.icons / (IconNameOf(type) + ".svg");
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        << "  <mime-type type=\"" << type.mimeType << "\">\n"
        << "    <comment>" << kestrola::os::escapeMarkup(type.title) << "</comment>\n"
        << "    <glob pattern=\"*" << Lower(type.extension) << "\"/>\n"
        << "    <icon name=\"" << IconNameOf(type) << "\"/>\n"
        << "  </mime-type>\n"
        << "</mime-info>\n";
    const std::string text = xml.str();
    if (fs::exists(package) && ReadAll(package) == text && fs::exists(icon) &&
        ReadAll(icon) == type.iconPicture)
        return true;
    if (!WriteAll(icon, type.iconPicture) || !WriteAll(package, text)) return false;
    RunAndWait({"update-mime-database", (dataHome / "mime").string()}, dataHome, kToolTimeoutMs);
    return true;
}

bool UnregisterDocumentTypes(const fs::path& dataHome) {
    const RegistrationFiles files = FilesBelow(dataHome);
    std::error_code error;
    const bool package = fs::remove(files.package, error);
    const bool desktop = fs::remove(files.desktop, error);
    for (const auto& icon : IconFiles(files)) fs::remove(icon.first, error);
    // The modules' own types: their packages and the icons they name.
    std::vector<fs::path> modulePackages;
    for (fs::directory_iterator it(files.package.parent_path(), error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().starts_with("kestrola-") &&
            it->path().extension() == ".xml")
            modulePackages.push_back(it->path());
    for (const fs::path& module : modulePackages) {
        const std::string text = ReadAll(module);
        const size_t at = text.find("<icon name=\"");
        if (at != std::string::npos) {
            const size_t from = at + 12, to = text.find('"', from);
            const std::string name = text.substr(from, to - from);
            if (to != std::string::npos && !name.empty() && name.find('/') == std::string::npos &&
                name.find("..") == std::string::npos)
                fs::remove(files.icons / (name + ".svg"), error);
        }
        fs::remove(module, error);
    }
    RefreshDatabases(dataHome);
    return package || desktop;
}

int RunAndWait(const std::vector<std::string>& arguments, const fs::path& folder, int timeoutMs) {
    if (arguments.empty()) return -1;
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The tools' chatter is not ours to show.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    for (int waited = 0;; waited += 100) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 || waited >= timeoutMs) return -1;  // left running
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace kestrola::registration
