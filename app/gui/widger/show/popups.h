#pragma once
// Pop-up panels: menus, drop-downs and context menus are widgets declared in
// a pop-up area (kind 19, or 20 for a context pop-up). A request names the
// owner; the next refresh opens the owner's pop-up area beside it or at the
// cursor; it stays while the cursor is near it or a nested pop-up is open,
// and closes level by level when the cursor leaves. One chain at a time.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/gdi_types.h"

class CVQWidger;
class CVQWidgetTable;
struct CVQWid;
struct VQPopupState;

class CVQPopups {
public:
    explicit CVQPopups(CVQWidger& widger);
    ~CVQPopups();
    CVQPopups(const CVQPopups&) = delete;
    CVQPopups& operator=(const CVQPopups&) = delete;

    // The owner's pop-up of this kind (reason 19 or 20) is to open; without
    // keep, an open one is forgotten unless the owner keeps pop-ups open.
    void PopupRequest(int32_t owner, int32_t reason, bool keep);
    // Opens, keeps or closes the window of a widget with its own top-level window.
    void PopupCheck(int32_t index);
    // The idle pass's check: while a pop-up is active, every pop-up area with a
    // window is shown, kept or closed.
    void CheckIdle();
    // The pop-up state word: the reason of the active pop-up, 0 none.
    int32_t State() const;
    // Command execution closes an open pop-up (the state becomes 0).
    void Close();
    // Screen bounds of pop-ups; useAlt: the main window reaches below `bottom`.
    void SetPopupBounds(int32_t left, int32_t right, int32_t bottom, int32_t altBottom,
                        bool useAlt);
    // Where the cursor is, in screen pixels.
    void SetCursorSource(std::function<POINT()> source);
    POINT CursorPos() const;

private:
    void OpenPopup(CVQWid& popup, int32_t index);
    bool KeepPopup(const CVQWid& popup, int32_t index);
    void ClosePopup(CVQWid& popup, int32_t index);

    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    std::unique_ptr<VQPopupState> m_pState;
};
