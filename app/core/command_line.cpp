#include "app/core/command_line.h"

#include <filesystem>
#include <system_error>

#include "platform/os/text.h"

namespace {

struct Switch {
    const char16_t* name;
    uint32_t startFlags;
    uint32_t appFlags;
    const char* help;  // null: not listed by --help
};

// In the order they are compared; the first match sets its bits.
constexpr Switch kSwitches[] = {
    {u"Register", VQSF_REGISTER, 0, "run the file-type registration check even if it ran before"},
    {u"SuperUser", 0, VQAF_SUPER_USER, "start as the super user"},
    {u"Treatment", 0, VQAF_NO_ACQUISITION, "data treatment only: no acquisition modules"},
    {u"Admin", 0, VQAF_ADMIN, "start at user level 0"},
    {u"SaveLang", 0, VQAF_SAVE_LANGUAGE, "collect the interface texts that have no translation"},
    {u"Config", 0, VQAF_CONFIG, "keep the instrument's module switches at start-up"},
    {u"NoInit", 0, VQAF_NO_INIT, "for the widget system"},
    {u"Stat", 0, VQAF_STAT, "for the modules"},
    {u"QC", 0, VQAF_CONFIG | VQAF_START_FILE | VQAF_QC, "quality-control start (with Config)"},
    {u"ReadO", VQSF_READ_SHARED, 0, "read the shared settings files at start-up"},
    {u"Default", VQSF_DEFAULT, 0, "with ReadO: the shared settings named \"Default\""},
    {u"Correct", VQSF_CORRECT_STAMPS, 0, "give every node read from a file a fresh change stamp"},
    {u"Parameters", 0, 0, nullptr},
    {u"Multi", VQSF_MULTI, 0, "run beside an instance that is already running"},
    {u"NoRegister", VQSF_NO_REGISTER, 0, "skip the file-type registration check"},
    {u"CFR", 0, VQAF_CFR, "record the user and level in the history of data documents"},
    {u"Log", VQSF_LOG, 0, "for the widget system's input handling"},
    {u"ShowPPTab", 0, VQAF_SHOW_PP_TAB, "for the modules"},
    {u"NOSupPRV", VQSF_NO_RIGHTS_MODULE, 0, "do not load the user-rights module"},
};
constexpr const char16_t* kHelpSwitches[] = {u"h", u"help", u"-help", u"?"};
constexpr std::u16string_view kParameters = u"Parameters";

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return kestrola::os::toLowerUtf16(a) == kestrola::os::toLowerUtf16(b);
}

// A parameter beginning with "/" is a switch unless it is a path ("/home/...").
bool IsSwitch(const std::string& arg) {
    if (arg.size() < 2) return false;
    if (arg[0] == '-') return true;
    return arg[0] == '/' && arg.find('/', 1) == std::string::npos;
}

std::u16string AbsoluteWhenItExists(const std::u16string& name) {
    std::error_code error;
    const std::filesystem::path path(kestrola::os::utf16ToUtf8(name));
    if (!std::filesystem::exists(path, error)) return name;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? name : kestrola::os::utf8ToUtf16(absolute.lexically_normal().string());
}

}  // namespace

void CVQCommandLine::ParseParam(const std::u16string& param, bool flag, bool last) {
    if (flag) {
        for (const char16_t* help : kHelpSwitches) {
            if (!SameIgnoringCase(param, help)) continue;
            m_bHelp = true;
            return;
        }
        if (param.size() > kParameters.size() &&
            SameIgnoringCase(std::u16string_view(param).substr(0, kParameters.size()),
                             kParameters)) {
            m_nParamSet = param[kParameters.size()];
            return;
        }
        for (const Switch& entry : kSwitches) {
            if (!SameIgnoringCase(param, entry.name)) continue;
            m_nStartFlags |= entry.startFlags;
            m_nAppFlags |= entry.appFlags;
            return;
        }
        m_UnknownSwitches.push_back(param);
        return;
    }
    if (!m_FileName.empty()) m_FileName += u' ';
    m_FileName += param;
    if (last) m_FileName = AbsoluteWhenItExists(m_FileName);
    m_nAppFlags |= VQAF_START_FILE;
}

void CVQCommandLine::Parse(const std::vector<std::string>& args) {
    std::string raw;
    for (const std::string& arg : args) raw += (raw.empty() ? "" : " ") + arg;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool flag = IsSwitch(args[i]);
        const std::string text = flag ? args[i].substr(1) : args[i];
        ParseParam(kestrola::os::utf8ToUtf16(text), flag, i + 1 == args.size());
    }
    // A drive path with blanks needs no quotes: the whole text names the file.
    if (raw.size() >= 2 && raw[1] == ':') {
        m_FileName = kestrola::os::utf8ToUtf16(raw);
        m_nAppFlags |= VQAF_START_FILE;
    }
}

std::string CVQCommandLine::Usage() {
    std::string text =
        "Usage: Kestrola [SWITCH]... [FILE]\n"
        "Starts Kestrola and opens FILE, a data file, once the program runs. A second start\n"
        "hands its FILE to the instance already running and ends.\n"
        "\n"
        "Switches begin with - or / and are matched without regard to case:\n";
    auto line = [&text](const std::string& name, const char* help) {
        text += "  " + name;
        text.append(name.size() < 16 ? 16 - name.size() : 1, ' ');
        text += help;
        text += "\n";
    };
    for (const Switch& entry : kSwitches)
        if (entry.help) line("-" + kestrola::os::utf16ToUtf8(entry.name), entry.help);
    line("-ParametersX", "use the parameter set X (one letter)");
    line("-h, --help", "print this text and end");
    text +=
        "\n"
        "The program needs a display; QT_QPA_PLATFORM=offscreen runs it without one.\n"
        "KESTROLA_LOG=error|warning|info|debug sets what the log says (default info);\n"
        "the log goes to stderr and to Kestrola.log in the user's data folder.\n";
    return text;
}
