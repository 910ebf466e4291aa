#pragma once
// The frame with its fold button that the acquisition modules' panels open
// with: the frame word lives at "Widgets"/<module key>/<title> (or at
// <node> where given), starts at
// `initial` and keeps the bits of `keep` in the frame's flags; the caller
// declares the content and closes it with Close().

#include <cstdint>

#include "sdk/vq_panel.h"

struct VQPanelFrame {
    const char* title;
    int32_t initial;  // the word where none is stored
    uint32_t keep;    // bits of the stored word the frame's flags take over
    uint32_t flags;   // added to them
    int32_t value;
    // The name of the word under "Widgets"/<module key> where it is not the
    // title.
    const char* node = nullptr;
};

void OpenPanelFrame(CVQPanelWriter& panel, const VQPanelFrame& frame);
// As OpenPanelFrame, with the fold button in the skin's form: 0x80005 where
// the skin puts expanders on the left, 0x80004 elsewhere.
void OpenPanelFrame(CVQPanelWriter& panel, const VQPanelFrame& frame, CVQStatus* ctx);
// As OpenPanelFrame with the skin's fold button, and the fold picture "Cutb"
// after it while the frame's stored word is `cutWord`.
void OpenPanelFrameWithCut(CVQPanelWriter& panel, const VQPanelFrame& frame, int32_t cutWord,
                           CVQStatus* ctx);
// As OpenPanelFrame, with the fold button 0x80004 under every skin and, where
// the skin puts expanders on the left, a second one with 0x80005 after it.
void OpenPanelFrameWithSecondToggle(CVQPanelWriter& panel, const VQPanelFrame& frame,
                                    CVQStatus* ctx);
// As OpenPanelFrame, with the header's tail by the skin's layout bits
// (ClosePanelHeader with the expander row `rowKey` and the usual words).
void OpenPanelFrameWithHeader(CVQPanelWriter& panel, const VQPanelFrame& frame, int32_t rowKey, CVQStatus* ctx);

// The skin-dependent tail of a frame's header, by the skin's layout bits
// (left expanders, no header picture): the expander in a row of its own
// (identity rowKey, grid word `row`), or alone with `bothBits`, and the fold
// picture "Cutb" with `cutLeft` or `cutRight`; closes the header's group.
struct VQHeaderWords {
    uint32_t row;
    uint32_t bothBits;
    uint32_t cutLeft;
    uint32_t cutRight;
};
void ClosePanelHeader(CVQPanelWriter& panel, const CVQVar& word, int32_t rowKey, const VQHeaderWords& words,
                      CVQStatus* ctx);
// The expander in the frame's title row, unless the skin puts it on the left.
void TitleExpander(CVQPanelWriter& panel, const CVQVar& word, CVQStatus* ctx);

// The "Port" label and a combo on `port` listing COM1 to COM<count>.
void PortCombo(CVQPanelWriter& panel, const CVQVar& port, int count);
