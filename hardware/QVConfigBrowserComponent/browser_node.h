#pragma once
// One node of the configuration tree: a registry key's values (by name, in
// code-unit order, so "Zeta" sorts before "alpha") and its sub-keys (in the
// order they were added), each with its own enumeration cursor.
//
// Every enumeration ends at an empty name. The default value of a key has
// the empty name and sorts first, so a node that holds one looks empty to
// every value enumeration: callers rely on that.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/variant.h"

namespace kestrola::browser {

enum class NodeKind : int32_t { plain = 0, device = 1, configuration = 2, subNode = 3, templ = 4 };

class CQVBrowserNode {
public:
    CQVBrowserNode(std::u16string name, NodeKind kind) : m_Name(std::move(name)), m_Kind(kind) {}
    virtual ~CQVBrowserNode() = default;
    CQVBrowserNode(const CQVBrowserNode&) = delete;
    CQVBrowserNode& operator=(const CQVBrowserNode&) = delete;

    const std::u16string& Name() const { return m_Name; }
    void SetName(std::u16string name) { m_Name = std::move(name); }
    NodeKind Kind() const { return m_Kind; }

    // A name already present keeps its first value.
    void AddValue(const std::u16string& name, const com::VARIANT& value);
    CQVBrowserNode* AddChild(std::unique_ptr<CQVBrowserNode> child);

    // Value enumeration: the name (empty at the end, value then untouched)
    // and a copy of the value.
    std::u16string GetFirstValue(com::Variant* value);
    std::u16string GetNextValue(com::Variant* value);
    // The first value whose name agrees with `name` in its first 16
    // characters, letter case aside; moves the value cursor.
    bool FindValue(std::u16string_view name, std::u16string* foundName, com::Variant* value);
    // The text of that value, empty when there is none.
    std::u16string ValueText(std::u16string_view name);
    // The value named exactly `name`, found by enumerating from the start.
    bool ScanForValue(std::u16string_view name, com::Variant* value);
    // The texts ValueText and ScanForValue find, read without moving the
    // value cursor (for look-ups that run inside a caller's walk).
    std::u16string PeekValueText(std::u16string_view name) const;
    std::u16string PeekExactText(std::u16string_view name) const;

    CQVBrowserNode* GetFirstChild();
    CQVBrowserNode* GetNextChild();
    // Depth-first, pre-order search below this node by exact name; walks
    // with the child cursors of the nodes it visits.
    CQVBrowserNode* FindNode(std::u16string_view name);

    const std::map<std::u16string, com::Variant>& Values() const { return m_Values; }
    const std::vector<std::unique_ptr<CQVBrowserNode>>& Children() const { return m_Children; }
    size_t ChildCount() const { return m_Children.size(); }

private:
    std::map<std::u16string, com::Variant> m_Values;
    std::optional<std::map<std::u16string, com::Variant>::iterator> m_ValueCursor;
    std::vector<std::unique_ptr<CQVBrowserNode>> m_Children;
    std::u16string m_Name;
    NodeKind m_Kind;
    std::optional<size_t> m_ChildCursor;
};

// The standard conversion of a value to text ("" when it has none).
std::u16string VariantText(const com::VARIANT& value);

}  // namespace kestrola::browser
