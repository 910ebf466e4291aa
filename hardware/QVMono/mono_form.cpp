#include "hardware/QVMono/mono_form.h"

#include "platform/os/wide_format.h"

namespace {

std::u16string number(int value) {
    return kestrola::os::formatW(u"%i", value);
}

std::u16string joined(const std::vector<std::u16string>& entries) {
    std::u16string out;
    for (const std::u16string& entry : entries) out += (out.empty() ? u"" : u"|") + entry;
    return out;
}

}  // namespace

CMonoForm::CMonoForm(std::u16string objectName, std::u16string title, int width, int height)
    : m_Name(std::move(objectName)), m_Title(std::move(title)), m_Width(width), m_Height(height) {}

void CMonoForm::Group(const std::u16string& caption, int x, int y, int w, int h) {
    m_Controls.push_back({u"group", u"", caption, u"", u"", number(x), number(y), number(w),
                          number(h), u"1"});
}

void CMonoForm::Label(const std::u16string& key, const std::u16string& caption, int x, int y,
                      int w, int h, bool enabled) {
    m_Controls.push_back({u"label", key, caption, u"", u"", number(x), number(y), number(w),
                          number(h), enabled ? u"1" : u"0"});
}

void CMonoForm::Field(const std::u16string& kind, const std::u16string& key,
                      const std::u16string& caption, const std::u16string& value, int x, int y,
                      int w, int h, bool enabled, const std::vector<std::u16string>& entries) {
    m_Controls.push_back({kind, key, caption, value, joined(entries), number(x), number(y),
                          number(w), number(h), enabled ? u"1" : u"0"});
}

void CMonoForm::Button(const std::u16string& kind, const std::u16string& key,
                       const std::u16string& caption, int x, int y, int w, int h, bool enabled) {
    m_Controls.push_back({kind, key, caption, u"", u"", number(x), number(y), number(w), number(h),
                          enabled ? u"1" : u"0"});
}

QVComponentDialogRequest CMonoForm::Request(
    const std::u16string& dialogName,
    std::function<std::u16string(const std::u16string&, const MonoFormValues&)> act) const {
    QVComponentDialogRequest request;
    request.name = dialogName;
    request.texts[u"objectName"] = m_Name;
    request.texts[u"title"] = m_Title;
    request.texts[u"width"] = number(m_Width);
    request.texts[u"height"] = number(m_Height);
    if (!m_MessageCaption.empty()) request.texts[u"messageCaption"] = m_MessageCaption;
    request.tables[u"controls"] = m_Controls;
    request.act = [act = std::move(act)](const std::u16string& action, const std::u16string& values) {
        return act ? act(action, MonoParseFormValues(values)) : std::u16string();
    };
    return request;
}

MonoFormValues MonoParseFormValues(const std::u16string& lines) {
    MonoFormValues values;
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find(u'\n', at);
        if (end == std::u16string::npos) end = lines.size();
        const std::u16string line = lines.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find(u'\t');
        if (tab != std::u16string::npos) values[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return values;
}

std::u16string MonoFormShow(const MonoFormValues& values) {
    std::u16string out = u"set\n";
    for (const auto& [key, value] : values) out += key + u"\t" + value + u"\n";
    return out;
}
