#pragma once
// Activation: what the user did to a widget's control becomes the value of
// its bound node, by kind (toggles, choices, lists, edit fields, spinners,
// sliders, tabs, folds, colours), and the widget's command is handed to
// command execution in the context of its thread or of the live mode.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/gdi_types.h"

class CVQWidger;
class CVQWidgetTable;
class CVQVar;

class CVQActivation {
public:
    // Chooses a colour for a colour list (current colour, declaration flags); < 0 cancelled.
    using ColourChooser = std::function<int32_t(HWND control, int32_t current, uint32_t flags)>;

    explicit CVQActivation(CVQWidger& widger);

    // type: the control notification or the message that caused the activation;
    // step: a spinner's step or the colour chosen in live mode.
    void ActivateWidget(HWND window, int32_t type, int32_t step, bool live, bool recordPopup,
                        bool force);
    // The type of the current activation; a spinner's carries the step's sign.
    int32_t ActivationType() const { return m_nActivationType; }
    // The widget whose command last went to a call thread; every pass clears it.
    int32_t SentToCallThread() const { return m_nSentToThread; }
    void ClearSentToCallThread() { m_nSentToThread = 0; }
    // The colour dialog; unset, no colour is chosen.
    void SetColourChooser(ColourChooser chooser);
    // Whether the last cursor lies in the top-right corner triangle of a split image.
    bool InSplitCorner(int32_t index, HWND window);

private:
    // Each answers whether the command runs.
    bool ActivateByKind(int32_t index, const CVQVar& node, HWND window, int32_t type, int32_t step,
                        bool live);
    bool ActivateEdit(int32_t index, const CVQVar& node, HWND window, int32_t type);
    void StoreEditText(int32_t index, const CVQVar& node, HWND window, const std::u16string& text);
    bool ActivateSpinner(int32_t index, const CVQVar& node, int32_t step);
    void ActivateSlider(int32_t index, const CVQVar& node, HWND window, bool live);

    CVQWidger& m_Widger;
    CVQWidgetTable& m_Table;
    int32_t m_nActivationType = 0;
    int32_t m_nSentToThread = 0;
    ColourChooser m_ColourChooser;
};
