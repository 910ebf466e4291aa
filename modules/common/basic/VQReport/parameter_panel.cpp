// The panel of a report's parameter list: one row per entry with its label,
// its shown mark and a spinner that moves it, the grid size and "Clear".

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "modules/common/basic/VQReport/reporter.h"
#include "sdk/name_key.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_table_parameters.h"

int32_t CVQTabler::BuildPanel(CVQStatus* ctx, CVQTabler* object, int32_t reportKey, IVQWidger* w) {
    const CVQVar report = ReportPath(ctx, reportKey);
    const CVQVar ids = report["TableIDs"];
    const int32_t module = ReportModuleKey();
    // A report key is its area's key, negative as often as not: only -1
    // names no report.
    if ((reportKey != -1 && ids.GetSize() == 0) ||
        GetHash(ids["Expo"].GetString().c_str()) == GetHash("Expo"))
        CollectReportParameters(reportKey, ctx);
    CVQPanelWriter p(w, ctx, module, object);
    p.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 4096, 1);
    p.Add(VQW_KIND_OPEN_GROUP);
    p.Add(VQW_KIND_SMALL_LABEL, "Parameters");
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    const CVQVar scroll = p.WidgetState("ReportParam");
    p.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 2);
    p.Property(VQWP_SIZE, 0, 16);
    p.Add(VQW_KIND_OPEN_GROUP);
    p.Identity(61);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 5);
    p.Add(VQW_KIND_OPEN_GROUP);
    const CVQVar move = ModuleParams(ctx)["Temp"]["Move"];
    for (int32_t i = 0, n = ids.GetSize(); i < n; ++i) {
        const int32_t key = ids[i].GetID();
        char number[16];
        std::snprintf(number, sizeof number, "%i.", i + 1);
        p.Add(VQW_KIND_LABEL, number);
        p.Add(VQW_KIND_LABEL, ids[i].GetString().c_str());
        const CVQVar name = report["Names"][key], use = report["Use"][key];
        p.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000000, 8);
        p.NoCommand();
        p.Add(VQW_KIND_CHECK, nullptr, &use, 0, 1);
        p.NoCommand();
        p.Add(VQW_KIND_SPINNER, nullptr, &move);
        p.Bind(&CVQTabler::Oper, 0, key, "&CVQTabler::Oper,GetParam_(0),GetParam_(ID)");
    }
    p.Add(VQW_KIND_CLOSE_GROUP);
    p.Add(VQW_KIND_CLOSE_GROUP);
    p.Add(VQW_KIND_SEPARATOR, nullptr, nullptr, 1);
    p.Identity(78);
    p.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 10);
    p.Add(VQW_KIND_OPEN_GROUP);
    auto sizeRow = [&](const char* label, int32_t identity, const CVQVar& node) {
        p.Add(VQW_KIND_LABEL, label);
        p.NextFlags(1024);
        p.Identity(identity);
        p.Add(VQW_KIND_GRID, nullptr, nullptr, 1073741825, 100);
        p.Add(VQW_KIND_OPEN_GROUP);
        p.Add(VQW_KIND_EDIT, nullptr, &node, 0x8100001, 4);
        p.NoCommand();
        p.Property(VQWP_SIZE, 3.5, 0);
        p.Add(VQW_KIND_SPINNER, nullptr, &node, 0x100000);
        p.NoCommand();
        p.Add(VQW_KIND_CLOSE_GROUP);
    };
    sizeRow("Row", 81, report["TableSize"][1]);
    sizeRow("Col", 83, report["TableSize"][0]);
    // "Clear" ends the row of the sizes; the two closes below end that row
    // and the menu group, so the caller's group is left as it was.
    p.Add(VQW_KIND_BUTTON, "Clear");
    p.Bind(&CVQTabler::Clear, 0, reportKey, "&CVQTabler::Clear,GetParam_(0),GetParam_(Type)");
    p.Add(VQW_KIND_CLOSE_GROUP);
    p.Add(VQW_KIND_CLOSE_GROUP);
    return 0;
}

int32_t CVQTabler::Oper(void*, int32_t, int32_t key, CVQStatus* ctx) {
    const CVQVar report = ReportPath(ctx, GetReportKey(ctx));
    const CVQVar move = ModuleParams(ctx)["Temp"]["Move"];
    // Minus the step written, in 64 bits (a script may write any number) and
    // no further than the list reaches.
    const int64_t count = report["TableIDs"].GetSize();
    int32_t step = static_cast<int32_t>(
        std::clamp<int64_t>(-static_cast<int64_t>(static_cast<int32_t>(move)), -count, count));
    const CVQVar entry = report["TableIDs"][key];
    entry.Call(step, nullptr, 0, VQT_MOVE);
    move = 0;
    return 0;
}

int32_t CVQTabler::Clear(void*, int32_t, int32_t reportKey, CVQStatus* ctx) {
    VQClearTableParameters(ReportPath(ctx, reportKey));
    return 0;
}
