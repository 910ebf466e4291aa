// The panel of a report's parameter list: one row per entry with its label,
// its shown mark and a spinner that moves it, the grid size and "Clear".

#include <cstdio>

#include "modules/common/basic/VQReport/reporter.h"
#include "sdk/name_key.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

namespace {

int32_t CommandKey(const char* command) {
    return static_cast<int32_t>(GetHash(command) + static_cast<uint32_t>(ReportModuleKey()));
}

}  // namespace

int32_t CVQTabler::BuildPanel(CVQStatus* ctx, CVQTabler* object, int32_t reportKey, IVQWidger* w) {
    const CVQVar report = ReportPath(ctx, reportKey);
    const CVQVar ids = report["TableIDs"];
    const int32_t module = ReportModuleKey();
    if ((reportKey >= 0 && ids.GetSize() == 0) ||
        GetHash(ids["Expo"].GetString().c_str()) == GetHash("Expo"))
        CollectReportParameters(reportKey, ctx);
    auto add = [&](int32_t kind, const char* text = nullptr, const CVQVar* node = nullptr,
                   uint32_t flags = 0, int32_t a = 0, int32_t b = 0) {
        return w->AddWidget(kind, text, const_cast<CVQVar*>(node), flags, a, b, nullptr, nullptr);
    };
    auto none = [&] { w->SetCommand(object, nullptr, 0, 0, module); };
    add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
    add(VQW_KIND_OPEN_GROUP);
    add(VQW_KIND_SMALL_LABEL, "Parameters");
    add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    const CVQVar scroll = (*ctx->m_pCurrVars)["Widgets"][module]["ReportParam"];
    add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 2);
    w->SetProperty(VQWP_SIZE, 0, 16);
    add(VQW_KIND_OPEN_GROUP);
    w->SetProperty(VQWP_NEXT_LAYOUT, module + 61, 0);
    add(VQW_KIND_GRID, nullptr, nullptr, 0, 5);
    add(VQW_KIND_OPEN_GROUP);
    const CVQVar move = ModuleParams(ctx)["Temp"]["Move"];
    for (int32_t i = 0, n = ids.GetSize(); i < n; ++i) {
        const int32_t key = ids[i].GetID();
        char number[16];
        std::snprintf(number, sizeof number, "%i.", i + 1);
        add(VQW_KIND_LABEL, number);
        add(VQW_KIND_LABEL, ids[i].GetString().c_str());
        const CVQVar name = report["Names"][key], use = report["Use"][key];
        add(VQW_KIND_EDIT, nullptr, &name, 0x8000000, 8);
        none();
        add(VQW_KIND_CHECK, nullptr, &use, 0, 1);
        none();
        add(VQW_KIND_SPINNER, nullptr, &move);
        w->SetCommand(object, &CVQTabler::Oper, 0, key,
                      CommandKey("&CVQTabler::Oper,GetParam_(0),GetParam_(ID)"));
    }
    add(VQW_KIND_CLOSE_GROUP);
    add(VQW_KIND_CLOSE_GROUP);
    add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    w->SetProperty(VQWP_NEXT_LAYOUT, module + 78, 0);
    add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    add(VQW_KIND_OPEN_GROUP);
    auto sizeRow = [&](const char* label, int32_t identity, const CVQVar& node) {
        add(VQW_KIND_LABEL, label);
        w->SetProperty(VQWP_NEXT_OPTION_WORDS, 1024, 0);
        w->SetProperty(VQWP_NEXT_LAYOUT, module + identity, 0);
        add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
        add(VQW_KIND_OPEN_GROUP);
        add(VQW_KIND_EDIT, nullptr, &node, 0x8100001, 4);
        none();
        w->SetProperty(VQWP_SIZE, 3.5, 0);
        add(VQW_KIND_SPINNER, nullptr, &node, 0x100000);
        none();
        add(VQW_KIND_CLOSE_GROUP);
    };
    sizeRow("Row", 81, report["TableSize"][1]);
    sizeRow("Col", 83, report["TableSize"][0]);
    add(VQW_KIND_CLOSE_GROUP);
    add(VQW_KIND_BUTTON, "Clear");
    w->SetCommand(object, &CVQTabler::Clear, 0, reportKey,
                  CommandKey("&CVQTabler::Clear,GetParam_(0),GetParam_(Type)"));
    add(VQW_KIND_CLOSE_GROUP);
    add(VQW_KIND_CLOSE_GROUP);
    return 0;
}

int32_t CVQTabler::Oper(void*, int32_t, int32_t key, CVQStatus* ctx) {
    const CVQVar report = ReportPath(ctx, GetReportKey(ctx));
    const CVQVar move = ModuleParams(ctx)["Temp"]["Move"];
    int32_t step = -static_cast<int32_t>(move);
    const CVQVar entry = report["TableIDs"][key];
    entry.Call(step, nullptr, 0, VQT_MOVE);
    move = 0;
    return 0;
}

int32_t CVQTabler::Clear(void*, int32_t, int32_t reportKey, CVQStatus* ctx) {
    const CVQVar report = ReportPath(ctx, reportKey);
    const CVQVar ids = report["TableIDs"];
    for (int32_t i = 0; i < ids.GetSize();) {
        const int32_t key = ids[i].GetID();
        if (report["Use"][key].Get(0) & 1) {
            ++i;
            continue;
        }
        ids[i].Remove(1);
        report["Names"][key].Remove(1);
        report["Use"][key].Remove(1);
    }
    return 0;
}
