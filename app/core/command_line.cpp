#include "app/core/command_line.h"

#include <filesystem>
#include <system_error>

#include "platform/os/text.h"

namespace {

struct Switch {
    const char16_t* name;
    uint32_t startFlags;
    uint32_t appFlags;
};

// In the order they are compared; the first match sets its bits.
constexpr Switch kSwitches[] = {
    {u"Register", VQSF_REGISTER, 0},
    {u"SuperUser", 0, VQAF_SUPER_USER},
    {u"Treatment", 0, VQAF_NO_ACQUISITION},
    {u"Admin", 0, VQAF_ADMIN},
    {u"SaveLang", 0, VQAF_SAVE_LANGUAGE},
    {u"Config", 0, VQAF_CONFIG},
    {u"NoInit", 0, VQAF_NO_INIT},
    {u"Stat", 0, VQAF_STAT},
    {u"QC", 0, VQAF_CONFIG | VQAF_START_FILE | VQAF_QC},
    {u"ReadO", VQSF_READ_SHARED, 0},
    {u"Default", VQSF_DEFAULT, 0},
    {u"Correct", VQSF_CORRECT_STAMPS, 0},
    {u"Parameters", 0, 0},
    {u"Multi", VQSF_MULTI, 0},
    {u"NoRegister", VQSF_NO_REGISTER, 0},
    {u"CFR", 0, VQAF_CFR},
    {u"Log", VQSF_LOG, 0},
    {u"ShowPPTab", 0, VQAF_SHOW_PP_TAB},
    {u"NOSupPRV", VQSF_NO_RIGHTS_MODULE, 0},
};
constexpr std::u16string_view kParameters = u"Parameters";

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return kestrola::os::equalsNoCase(a, b);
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
