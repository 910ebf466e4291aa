/*
 * Builds the opening of a collapsible panel frame: each public opener declares the frame bound to
 * its stored word, fills the header group with fold buttons bound to that same word, closes the
 * header and opens the content group. That group is still open on return, so the caller adds its
 * content and then closes it. The variants differ only in what the header holds, which depends on
 * the skin mode or on the word's value.
 */
#include "modules/acquisition/shared/panel_frame.h"

#include <string>

#include "sdk/vq_widget_kinds.h"

namespace {

// The frame and the opening of its header; the frame's word.
CVQVar DeclareFrame(CVQPanelWriter& panel, const VQPanelFrame& f) {
    panel.SetCurrentFrame(f.title);
    const CVQVar word = panel.WidgetState(f.node ? f.node : f.title);
    word.SetDefault(f.initial);
    const uint32_t stored = static_cast<uint32_t>(static_cast<int32_t>(word));
    // Stored bits outside keep never reach the flags: a word of 0x5 with keep 0x1 and flags
    // 0x80000 gives 0x80001.
    panel.Add(VQW_KIND_FRAME, f.title, &word, (stored & f.keep) | f.flags, f.value);
    panel.Open();
    return word;
}

}  // namespace

void OpenPanelFrame(CVQPanelWriter& panel, const VQPanelFrame& f) {
    const CVQVar word = DeclareFrame(panel, f);
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
}

namespace {

// Returns with the header group still open, so a caller can append to the header before closing
// it.
CVQVar DeclareFrameWithSkinFold(CVQPanelWriter& panel, const VQPanelFrame& f, CVQStatus* ctx) {
    const CVQVar word = DeclareFrame(panel, f);
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    return word;
}

}  // namespace

void OpenPanelFrame(CVQPanelWriter& panel, const VQPanelFrame& f, CVQStatus* ctx) {
    DeclareFrameWithSkinFold(panel, f, ctx);
    panel.Close();
    panel.Open();
}

void OpenPanelFrameWithCut(CVQPanelWriter& panel, const VQPanelFrame& f, int32_t cutWord,
                           CVQStatus* ctx) {
    const CVQVar word = DeclareFrameWithSkinFold(panel, f, ctx);
    // The whole word is compared, not single bits: with cutWord 1, a stored 3 adds no picture.
    if (static_cast<int32_t>(word) == cutWord)
        panel.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0, 0, 0, "Cutb");
    panel.Close();
    panel.Open();
}

void OpenPanelFrameWithSecondToggle(CVQPanelWriter& panel, const VQPanelFrame& f, CVQStatus* ctx) {
    const CVQVar word = DeclareFrame(panel, f);
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80004, 0, 0, "Plus");
    if (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS)
        panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80005, 0, 0, "Plus");
    panel.Close();
    panel.Open();
}

void OpenPanelFrameWithHeader(CVQPanelWriter& panel, const VQPanelFrame& f, int32_t rowKey, CVQStatus* ctx) {
    const CVQVar word = DeclareFrame(panel, f);
    TitleExpander(panel, word, ctx);
    // TitleExpander adds the expander for skins without left expanders and ClosePanelHeader for
    // those with them, so the header gets exactly one. The header is already closed here.
    ClosePanelHeader(panel, word, rowKey, {0x40000005, 0x80005, 0x80000, 0x80005}, ctx);
    panel.Open();
}

void ClosePanelHeader(CVQPanelWriter& panel, const CVQVar& word, int32_t rowKey, const VQHeaderWords& words,
                      CVQStatus* ctx) {
    const int32_t skin = CVQPanelWriter::SkinMode(ctx);
    const bool left = (skin & VQ_SKIN_LEFT_EXPANDERS) != 0;
    const bool noPicture = (skin & VQ_SKIN_NO_HEADER_PICTURE) != 0;
    if (left && !noPicture) {
        panel.Grid(rowKey, words.row, 100);
        panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80000, 0, 0, "Plus");
    }
    if (left && noPicture) panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, words.bothBits, 0, 0, "Plus");
    if (!noPicture) panel.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, left ? words.cutLeft : words.cutRight, 0, 0, "Cutb");
    // Ends the expander's grid row, so the condition must match the one that opened it; the next
    // Close ends the header.
    if (left && !noPicture) panel.Close();
    panel.Close();
}

void TitleExpander(CVQPanelWriter& panel, const CVQVar& word, CVQStatus* ctx) {
    if (!(CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS))
        panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80004, 0, 0, "Plus");
}

void PortCombo(CVQPanelWriter& panel, const CVQVar& port, int count) {
    panel.Label("Port");
    panel.Add(VQW_KIND_COMBO, nullptr, &port, 0x8000001, -1);
    panel.NoCommand();
    panel.Open();
    // A count of zero leaves the list empty.
    for (int i = 1; i <= count; ++i) panel.Label(("COM" + std::to_string(i)).c_str());
    panel.Close();
}
