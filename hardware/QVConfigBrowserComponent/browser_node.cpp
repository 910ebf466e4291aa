#include "hardware/QVConfigBrowserComponent/browser_node.h"

#include "platform/os/case_compare.h"

namespace kestrola::browser {

std::u16string VariantText(const com::VARIANT& value) {
    std::u16string text;
    if (value.vt == VT_EMPTY || FAILED(com::Variant(value).toText(&text))) return {};
    return text;
}

void CQVBrowserNode::AddValue(const std::u16string& name, const com::VARIANT& value) {
    m_Values.emplace(name, com::Variant(value));
}

CQVBrowserNode* CQVBrowserNode::AddChild(std::unique_ptr<CQVBrowserNode> child) {
    m_Children.push_back(std::move(child));
    return m_Children.back().get();
}

std::u16string CQVBrowserNode::GetFirstValue(com::Variant* value) {
    if (m_Values.empty()) {
        m_ValueCursor.reset();
        return {};
    }
    m_ValueCursor = m_Values.begin();
    if (value) *value = (*m_ValueCursor)->second;
    return (*m_ValueCursor)->first;
}

std::u16string CQVBrowserNode::GetNextValue(com::Variant* value) {
    if (!m_ValueCursor) return {};
    if (++*m_ValueCursor == m_Values.end()) {
        m_ValueCursor.reset();
        return {};
    }
    if (value) *value = (*m_ValueCursor)->second;
    return (*m_ValueCursor)->first;
}

namespace {

// FindValue's match: the first 16 characters, letter case aside.
std::u16string matchKey(std::u16string_view name) {
    return os::toLowerUtf16(name.substr(0, 16));
}

}  // namespace

bool CQVBrowserNode::FindValue(std::u16string_view name, std::u16string* foundName,
                               com::Variant* value) {
    const std::u16string wanted = matchKey(name);
    com::Variant read;
    // Without values nothing is read, and the caller's value stays.
    const bool any = !m_Values.empty();
    for (std::u16string n = GetFirstValue(&read); !n.empty(); n = GetNextValue(&read)) {
        if (matchKey(n) != wanted) continue;
        if (foundName) *foundName = n;
        if (value) *value = read;
        return true;
    }
    if (value && any) *value = read;
    return false;
}

std::u16string CQVBrowserNode::ValueText(std::u16string_view name) {
    com::Variant value;
    return FindValue(name, nullptr, &value) ? VariantText(value) : std::u16string();
}

bool CQVBrowserNode::ScanForValue(std::u16string_view name, com::Variant* value) {
    com::Variant read;
    for (std::u16string n = GetFirstValue(&read); !n.empty(); n = GetNextValue(&read)) {
        if (n != name) continue;
        if (value) *value = read;
        return true;
    }
    return false;
}

// The enumerations end at an empty name, which the default value has and
// which sorts first: a node holding one shows no values to them.
std::u16string CQVBrowserNode::PeekValueText(std::u16string_view name) const {
    if (m_Values.empty() || m_Values.begin()->first.empty()) return {};
    const std::u16string wanted = matchKey(name);
    for (const auto& [n, value] : m_Values)
        if (matchKey(n) == wanted) return VariantText(value);
    return {};
}

std::u16string CQVBrowserNode::PeekExactText(std::u16string_view name) const {
    if (m_Values.empty() || m_Values.begin()->first.empty()) return {};
    const auto found = m_Values.find(std::u16string(name));
    return found == m_Values.end() ? std::u16string() : VariantText(found->second);
}

CQVBrowserNode* CQVBrowserNode::GetFirstChild() {
    if (m_Children.empty()) {
        m_ChildCursor.reset();
        return nullptr;
    }
    m_ChildCursor = 0;
    return m_Children.front().get();
}

CQVBrowserNode* CQVBrowserNode::GetNextChild() {
    if (!m_ChildCursor) return nullptr;
    if (++*m_ChildCursor >= m_Children.size()) {
        m_ChildCursor.reset();
        return nullptr;
    }
    return m_Children[*m_ChildCursor].get();
}

CQVBrowserNode* CQVBrowserNode::FindNode(std::u16string_view name) {
    for (CQVBrowserNode* child = GetFirstChild(); child; child = GetNextChild()) {
        if (child->Name() == name) return child;
        if (CQVBrowserNode* found = child->FindNode(name)) return found;
    }
    return nullptr;
}

}  // namespace kestrola::browser
