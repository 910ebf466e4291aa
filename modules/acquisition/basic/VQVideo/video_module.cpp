// VQVideo: live video into a video data of the tree. The module serves one
// command, "Run" (start a live video, or end one with Mode bit 2), and two
// panels: the camera configuration in the hardware tree ("ConfigTree") and
// the video settings ("Video").

#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_method.h"
#include "sdk/vq_module.h"
#include "video_state.h"

CVQWDM& Video() {
    static CVQWDM video;
    return video;
}

namespace {

int32_t ConfigPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQWDM*>(object)->BuildConfigPanel(reinterpret_cast<IVQWidger*>(widger), ctx);
}
int32_t VideoPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQWDM*>(object)->BuildVideoPanel(reinterpret_cast<IVQWidger*>(widger), ctx);
}

int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    CVQWDM& video = Video();
    video.Module().Start(root, key, ctx);
    const int32_t* owner = video.Module().KeyAddress();
    VQRegisterHook(root, "ConfigTree", ConfigPanel, &video, key, VQH_BUILDER, owner, ctx);
    VQRegisterHook(root, "Video", VideoPanel, &video, 0, VQH_BUILDER, owner, ctx);
    video.StartUp(ctx);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"Run", [](CVQParList* params, CVQStatus* ctx) { return Video().Run(params, ctx); }},
    };
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (Video().Module().IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
