#include "modules/acquisition/shared/panel_frame.h"

#include "sdk/vq_widget_kinds.h"

void OpenPanelFrame(CVQPanelWriter& panel, const VQPanelFrame& f) {
    panel.RecordFrame(f.title);
    const CVQVar word = panel.WidgetState(f.title);
    word.SetDefault(f.initial);
    const uint32_t stored = static_cast<uint32_t>(static_cast<int32_t>(word));
    panel.Add(VQW_KIND_FRAME, f.title, &word, (stored & f.keep) | f.flags, f.value);
    panel.Open();
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &word, 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
}
