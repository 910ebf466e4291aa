#pragma once
// The widget table every part of the widget system shares: the records (index
// 0 is the main window), the node paths bound in this pass, the colour-scheme
// records by number, the per-pass counters, and the walks over parents,
// children and siblings. Records are plain data: any part reads and writes
// the fields it owns; indexes stay stable while a widget is declared at the
// same place.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "app/gui/widger/widget_record.h"
#include "sdk/vq_tree.h"

// (a + b + c + d) | 0x08000000 with 32-bit wrap-around: a key in the form of a name key.
int32_t VQMakeKey(int32_t a, int32_t b, int32_t c, int32_t d);

class CVQWidgetTable {
public:
    static constexpr int32_t kMaxWalk = 256;  // ancestor walks stop after this many levels

    CVQWidgetTable();

    // ---- records ----
    int32_t Count() const { return static_cast<int32_t>(m_Widgets.size()); }
    bool IsIndex(int32_t index) const { return index >= 0 && index < Count(); }
    CVQWid& Wid(int32_t index) { return m_Widgets[static_cast<size_t>(index)]; }
    const CVQWid& Wid(int32_t index) const { return m_Widgets[static_cast<size_t>(index)]; }
    CVQWid* begin() { return m_Widgets.data(); }
    CVQWid* end() { return m_Widgets.data() + m_Widgets.size(); }
    // The records as one array (the input recorder is handed them).
    CVQWid* Data() { return m_Widgets.data(); }
    // A record at the end of the table; its index.
    int32_t Append(const CVQWid& record = CVQWid{});
    // Only an empty record 0 is left.
    void ClearRecords();

    // ---- counters of the pass ----
    int32_t Current() const { return m_nCurrent; }  // index of the last declaration
    void SetCurrent(int32_t index) { m_nCurrent = index; }
    int32_t HighWater() const { return m_nHighWater; }  // largest index declared + 1
    void SetHighWater(int32_t count) { m_nHighWater = count; }
    // Records at or above this count are not visited.
    int32_t InUse() const { return m_nInUse; }
    void SetInUse(int32_t count) { m_nInUse = count; }
    int32_t Declarations() const { return m_nDeclarations; }  // AddWidget calls of this pass
    void CountDeclaration() { ++m_nDeclarations; }
    void ClearDeclarations() { m_nDeclarations = 0; }

    // ---- bound node paths ----
    int32_t VarCount() const { return m_nVarCount; }
    // Appends a path for this pass; its index in the variable table.
    int32_t BindVar(const CVQVar& path);
    // The count restarts at 0; the paths are overwritten as the next pass binds.
    void ClearVars() { m_nVarCount = 0; }
    // The path at a variable index, null outside the table.
    const CVQVar* Var(int32_t varIndex) const;
    // The widget's bound node path of this pass, null without one or when out of range.
    CVQVar* BoundNode(int32_t index);
    const CVQVar* BoundNode(int32_t index) const;

    // ---- colour-scheme records ----
    // Numbers are handed out from 1; the counter restarts with every declaration pass.
    int32_t NextSchemeNumber() { return ++m_nSchemeCounter; }
    void ClearSchemeCounter() { m_nSchemeCounter = 0; }
    void SetScheme(int32_t number, const CVQDraw& scheme);
    // An empty record for a number that holds none.
    const CVQDraw& Scheme(int32_t number) const;
    bool HasScheme(int32_t number) const {
        return number > 0 && number < static_cast<int32_t>(m_Schemes.size());
    }

    // ---- walks ----
    // The widget index a window carries, -1 for no widget window.
    int32_t WidgetOfWindow(HWND window) const;
    // The i-th child (0-based) of a container among its child-count entries, 0 when none.
    int32_t ChildAt(int32_t parent, int32_t position) const;
    // Children of this pass, in order.
    std::vector<int32_t> Children(int32_t parent) const;
    // The nearest ancestor (the widget itself included when self) of one of the kinds, -1 none.
    int32_t AncestorOfKind(int32_t index, std::initializer_list<int32_t> kinds, bool self) const;
    // The frame (kind 7) a fold or cut button in its header belongs to: the
    // nearest enclosing one, whatever header rows stand between; -1 none.
    int32_t EnclosingFrame(int32_t index) const;
    // Whether searched is a descendant of widget (depth first over the child lists).
    bool IsInSubtree(int32_t widget, int32_t searched) const;
    // Position, plus the positions of unnamed ancestors by powers of 16, up to
    // the first named ancestor; own name key instead when the widget has one.
    int32_t IdentityKey(int32_t index) const;
    // The parent of a grid container, else the index itself.
    int32_t RowParent(int32_t index) const;
    // A popup panel (kind 33) with second value 256, above index 0.
    bool IsEmbeddedPopup(int32_t index) const;
    // The record's name key; a tab control without one: its bound node's value.
    int32_t GetKey(const CVQWid& widget) const;

private:
    std::vector<CVQWid> m_Widgets;
    std::vector<CVQDraw> m_Schemes;  // by number (0 unused)
    std::vector<CVQVar> m_Vars;      // bound node paths, the first m_nVarCount of this pass
    int32_t m_nVarCount = 0;
    int32_t m_nCurrent = 0;
    int32_t m_nHighWater = 0;
    int32_t m_nInUse = 0;
    int32_t m_nDeclarations = 0;
    int32_t m_nSchemeCounter = 0;
};
