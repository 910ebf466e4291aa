#pragma once
// Tab order between edit fields: Tab moves the keyboard focus to the next
// edit field in widget order, Shift+Tab to the previous one; inside a frame
// the focus wraps around the frame's own fields. Fields of captioned panels
// keep the toolkit's own order.

#include <cstdint>
#include <functional>

class CVQWidgetTable;

// Gives the focus to the first (or, backwards, the last) usable edit field of
// the widget's subtree; false when it has none. take focuses a widget and
// answers whether it could.
bool VQFocusFirstEdit(const CVQWidgetTable& table, int32_t widget, bool backwards,
                      const std::function<bool(int32_t)>& take);
// Moves the focus on from the widget: to later (earlier) siblings' subtrees,
// then one level up; a frame wraps around inside itself.
bool VQFocusNextEdit(const CVQWidgetTable& table, int32_t widget, bool backwards,
                     const std::function<bool(int32_t)>& take);
bool VQIsInsideCaptionedPanel(const CVQWidgetTable& table, int32_t widget);
