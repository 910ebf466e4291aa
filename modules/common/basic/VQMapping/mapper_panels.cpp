// The mapping panel: map characterisation, peak table, the CLS model panel,
// the map display options and the spectral profile section.

#include <algorithm>
#include <cstring>

#include "modules/common/basic/VQMapping/map_panel.h"
#include "modules/common/basic/VQMapping/tree_rows.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "modules/common/basic/VQMapping/mapper_data.h"

namespace {

CVQMapper* MapperOf(void* object) {
    return static_cast<CVQMapper*>(object);
}

// The builders test this before they cast the object or create a panel, so the declaring methods
// can use the context's trees without checking them again.
bool Ready(void* object, intptr_t widger, CVQStatus* ctx) {
    return object && widger && ctx && ctx->m_pCurrVars && ctx->m_pParamVars && ctx->m_pConfigVars;
}

}  // namespace

// Picks its data by the same rule as GetModelList: ID 0 stands for the active spectrum when
// "ModelMode" has 0x10000, otherwise for the active image. Unlike that method it ignores
// 0x8000000, so a target is still found while the model list is the one in the locals.
CVQVar CVQMapper::GetModelTarget(CVQStatus* ctx, int32_t dataId) const {
    if (!ctx || !ctx->m_pCurrVars) return CVQVar();
    const CVQVar cur = *ctx->m_pCurrVars;
    int32_t id = dataId;
    if (id == 0)
        id = (Params(ctx)["ModelMode"].Get(0) & 0x10000) ? cur["ActData1"].Get(-1)
                                                         : cur["ActDataType"]["SpIm"].Get(-1);
    return DataOfId(cur["Datas"], id);
}

// Skin bit 0x200000 moves sections out of this panel: the display options then come from
// BuildDispTag and the profile section from BuildRightTreat. Those builders test the same bit the
// other way round, so a section is not declared twice. The peak table has no other builder here
// and is left out when the bit is set.
int32_t CVQMapper::BuildMappingPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!Ready(object, widger, ctx)) return 0;
    CVQMapper* self = MapperOf(object);
    CVQMapPanel panel(*self, reinterpret_cast<IVQWidger*>(widger), ctx);
    const bool moved = (panel.SkinMode() & 0x200000) != 0;
    self->DeclareCharacterisation(panel);
    if (!moved) self->DeclarePeakFit(panel);
    self->DeclareModelPanel(panel);
    if (!moved) {
        self->DeclareDisplayOptions(panel);
        self->DeclareProfilePanel(panel);
    }
    return 0;
}

int32_t CVQMapper::BuildRightTreat(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!Ready(object, widger, ctx)) return 0;
    CVQMapPanel panel(*MapperOf(object), reinterpret_cast<IVQWidger*>(widger), ctx);
    if (panel.SkinMode() & 0x200000) MapperOf(object)->DeclareProfilePanel(panel);
    return 0;
}

int32_t CVQMapper::BuildDispTag(void* object, intptr_t widger, intptr_t, CVQStatus* ctx) {
    if (!Ready(object, widger, ctx)) return 0;
    CVQMapPanel panel(*MapperOf(object), reinterpret_cast<IVQWidger*>(widger), ctx);
    if (panel.SkinMode() & 0x200000) MapperOf(object)->DeclareDisplayOptions(panel);
    return 0;
}

// With data specific parameters on, the mode word, the map types and the cursor ranges are nodes
// of the data named by the map cursor's "DataID"; otherwise they are the shared ones. Everything
// below binds to whichever set was picked, so a new option of the map belongs on M, not on
// params["Mode"].
void CVQMapper::DeclareCharacterisation(CVQMapPanel& panel) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar cur = panel.Cur();
    const CVQVar params = panel.Params();
    const bool own = (params["Mode"].Get(0) & 0x10000000) != 0;
    const int32_t mapId = cur["Cursors"]["Map"]["DataID"];
    const CVQVar M = own ? cur["Datas"][mapId]["MapMode"] : params["Mode"];
    const CVQVar Y = own ? cur["Datas"][mapId]["MapType"] : params["MapType"];
    const CVQVar ranges =
        own ? cur["Datas"][mapId]["Cursor"]["Map"]["Values"] : cur["Cursors"]["Map"]["Values"];
    const int32_t mode = M;
    panel.Section("Map characterization", nullptr, 0x400 | ((panel.GuiState() & 0x8) ? 0 : 0x100),
                  1, true, kMapRowCharacter);
    panel.Identity(kMapRowChannels);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 6);
    panel.Open();
    // An empty heading still takes its cell, so that the six headings stay above the six widgets
    // each channel row adds.
    for (const char* heading : {"", "Type", "From", "To", "Base", ""})
        panel.Add(VQW_KIND_SMALL_LABEL, *heading ? heading : nullptr);
    const CVQVar types = MapTypes(ctx);
    const int32_t registered = types.GetSize();
    for (int32_t i = 0; i < 3; ++i) {
        // Each channel has its own three bits of the mode word: for channel 1 they start at 0x8,
        // with 0x8 the "Base" box and 0x10 switching the channel off. A channel that is off has
        // its widgets greyed by flag 0x100, except for the last box, which must stay usable to
        // switch it on again.
        const uint32_t off = (mode & (2 << (3 * i))) ? 0x100 : 0;
        panel.Property(VQWP_NEXT_OPTIONS, 1);
        panel.Add(VQW_KIND_FRAMED_LABEL, nullptr, nullptr, off | 0x8000000);
        panel.Property(VQWP_SIZE, 2);
        // One colour byte per channel, red lowest: 0xFF, 0xFF00, 0xFF0000.
        panel.Property(VQWP_COLOURS, 0, static_cast<double>(0xFFu << (8 * i)));
        const CVQVar type = Y[i];
        panel.Add(VQW_KIND_COMBO, nullptr, &type, off | 0x8000000, -1);
        panel.NoCommand();
        panel.Property(VQWP_SIZE, 10);
        panel.Open();
        for (const char* kind : {"Height", "Area", "Position", "Width", "Mean"}) panel.Label(kind);
        panel.Close();
        // Registered map types are listed after the five built-in names; with none registered no
        // second list is opened.
        if (registered > 0) {
            panel.Open();
            for (int32_t t = 0; t < registered; ++t)
                panel.Label(types[t]["Name"].GetString().c_str());
            panel.Close();
        }
        for (int32_t end = 0; end < 2; ++end) {
            // These are the nodes that MoveItem shifts for move types 1 to 3, so the boxes show a
            // moving cursor's range and typing in them moves it.
            const CVQVar edge = ranges[i]["Spectr"][end];
            panel.Add(VQW_KIND_EDIT, nullptr, &edge, off | 0x8000001, 5);
            panel.NoCommand();
            panel.Property(VQWP_SIZE, 5);
        }
        panel.Check(nullptr, M, 1 << (3 * i), off | 0x400800);
        // The mask is inverted because the bit means off: the box stands for the bit being clear.
        panel.Check(nullptr, M, ~(2 << (3 * i)), 0x800);
    }
    panel.Close();
    panel.Separator(1, "Options");
    panel.Check("Disable negative intensities", M, 0x20000000, 0x800);
    panel.Check("Green/Blue ratio map", M, 0x400, 0x800);
    // Bound to the shared mode word even when M belongs to a data, since this very bit decides
    // which of the two is used. It is greyed while bit 0 of "PartMode" is set.
    panel.Check("Use data specific parameters", params["Mode"], 0x10000000,
                (panel.Locals()["Temp"]["PartMode"].Get(0) & 1) ? 0x100 : 0);
    int32_t type = -1;
    bool noPoints = true;
    {
        // The selection is guarded by its own lock, so its type and whether it holds points are
        // copied here and the widgets are declared after the lock is given up.
        CVQLock lock(&m_Selection.m_Lock);
        type = m_Selection.m_nType;
        noPoints = std::none_of(m_Selection.m_Bits.begin(), m_Selection.m_Bits.end(),
                                [](uint8_t b) { return b != 0; }) &&
                   m_Selection.m_nPoint < 0;
    }
    panel.Identity(kMapRowHide);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    // A region selection offers a choice of side, kept in "Hide" as 0 for inside and 1 for
    // outside, and the link's caption shows the present choice. Types 0 and -1 have no sides and
    // get a plain label, greyed for -1.
    if (type != 0 && type != -1) {
        const CVQVar hide = panel.Locals()["Hide"];
        const bool outside = (hide.Get(0) & 1) != 0;
        panel.Add(VQW_KIND_LINK, outside ? "Hide spectra outside cursor region"
                                         : "Hide spectra inside cursor region");
        panel.NoCommand();
        // The pane is the pop-up button's child: a click on the button opens it.
        panel.Open();
        panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
        panel.Open();
        panel.Radio("Hide spectra inside cursor region", hide, -1, 0);
        panel.Radio("Hide spectra outside cursor region", hide, -1, 1);
        panel.Close();
        panel.Close();
        panel.Label(nullptr, 1);
    } else {
        panel.Label("Hide spectra at cursor position", 1 | (type == -1 ? 0x100 : 0));
    }
    panel.NextFlags(0x10000);
    // Greyed only when the type is negative and the selection also holds no points; a type of 0 or
    // more leaves the button on whatever the points are.
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr,
              0x80000 | 0x2000000 | 0x800 | 0x30 | (noPoints && type < 0 ? 0x100 : 0), 0, 0,
              "Run", "Hide spectra");
    // The call is given twice, as a method with its arguments and as command text. The two must be
    // changed together, here and at the other Bind calls.
    panel.Bind(&CVQMapper::Oper, VQI_MAPPER_MASK, 0,
               "&CVQMapper::Oper,GetParam_(VQI_MAPPER_MASK),GetParam_(0)");
    // This grid is opened and closed empty. The restore button after it belongs to the hide grid,
    // which the first of the two closing calls at the end ends; the second ends the section.
    panel.Identity(kMapRowRestore);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    panel.Open();
    panel.Close();
    panel.NextFlags(0x10000);
    // Restoring is offered only when the active image's value axis carries a "Mask" node.
    const bool masked =
        cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)]["Matrix"]["Axis"][0]["Mask"].Exists() != 0;
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr,
              0x80000 | 0x2000000 | 0x800 | 0x30 | (masked ? 0 : 0x100), 0, 0, "Init",
              "Restore hidden spectra");
    panel.Bind(&CVQMapper::Oper, VQI_MAPPER_MASK, 2,
               "&CVQMapper::Oper,GetParam_(VQI_MAPPER_MASK),GetParam_(2)");
    panel.Close();
    panel.Close();
    // The motion advances once per build of this section, after the range boxes have been
    // declared.
    MoveItem(ctx);
}

// The grid has a column for the peak position and one for each parameter name of the active
// image's peak table, with a row per peak. Without an image or without peaks the names are not
// asked for, and only the empty corner label remains.
void CVQMapper::DeclarePeakFit(CVQMapPanel& panel) {
    const CVQVar cur = panel.Cur();
    CVQVar table = cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)]["Peaks"]["Table"];
    const int32_t rows = table.GetSize();
    int32_t names = 0;
    // A buffer of the panel's own: the peak maps fill the module's one on
    // the background pass while the interface is built on another thread.
    char peakNames[8][4] = {};
    if (m_pRoot && rows > 0)
        m_pRoot->GetParameterNames(&table, &peakNames[0][0], 4, 8, &names, 0, 0, nullptr);
    // The count comes back from the call and bounds the loops over peakNames, so it is held to the
    // eight names there is room for. Each name has three characters at most, and its last byte is
    // set to 0 so that it ends inside its four bytes.
    names = std::clamp(names, 0, 8);
    for (auto& name : peakNames) name[3] = 0;
    panel.Section("Peak Fit", nullptr, 0x400, 1, true, kMapRowPeakFit);
    const CVQVar scroll = panel.Widgets()["BandsScroll"];
    panel.Add(VQW_KIND_SCROLL, nullptr, &scroll, 3, 3);
    panel.Property(VQWP_SIZE, 0, 16);
    panel.Open();
    panel.Identity(kMapRowPeakGrid);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, names + 1);
    panel.Open();
    panel.Label(nullptr);
    for (int32_t j = 0; j < names; ++j)
        panel.Add(VQW_KIND_SMALL_LABEL, peakNames[j], nullptr, 1);
    for (int32_t r = 0; r < rows; ++r) {
        panel.Property(VQWP_NEXT_OPTIONS, 2048);
        const CVQVar p = table[r]["p"];
        panel.Add(VQW_KIND_EDIT, nullptr, &p, 0x8000000);
        panel.NoCommand();
        for (int32_t j = 0; j < names; ++j)
            // The box asks for a map of the parameter (bit 0x2); bit 0x1 fixes it in the fit.
            panel.Check(nullptr, table[r]["Mode"][static_cast<const char*>(peakNames[j])], 2,
                        0x400800);
    }
    panel.Close();
    panel.Close();
    panel.Close();
}

// Declares the CLS section and, on the way, brings tree state into line: the model area's defaults
// and style, the line colours shared by three places, and the word of selected models. It
// therefore writes to the tree on a build even when the user has done nothing. Bit 0x2000000 of
// "ModelMode" switches the modelling off and greys the widgets through `off`.
void CVQMapper::DeclareModelPanel(CVQMapPanel& panel) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar cur = panel.Cur();
    const CVQVar params = panel.Params();
    const int32_t mode = params["ModelMode"];
    const uint32_t off = (mode & 0x2000000) ? 0x100 : 0;
    panel.SectionWithHeaderRow("CLS", 0x400, 1, kMapRowClsHeader, kMapRowClsInner, [&] {
        // Declared without `off`, because this button is also the way to switch the modelling back
        // on.
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80000, 0, 0,
                  (mode & 0x2000000) ? "Free" : "Val", "Use CLS modeling");
        panel.Bind(&CVQMapper::Oper, VQI_MODEL_SHOW_CLS, 0,
                   "&CVQMapper::Oper,GetParam_(VQI_MODEL_SHOW_CLS),GetParam_()");
    });
    const CVQVar area = cur["Areas"]["Model"];
    // Both bits are put back on each build. A missing style is left to the default below,
    // 0x2000F010, which already contains them.
    if (area["Style"].Exists()) area["Style"] |= 0x20001000;
    if (!area["Type"].Exists()) {
        area["Type"] = "Model";
        area["Style"].SetDefault(0x2000F010);
        area["Cursor"].SetDefault(static_cast<int32_t>(GetHash("Model")));
        cur["Cursors"]["Model"]["ActIndex"].SetDefault(-1);
        area["CursorTool"].SetDefault(static_cast<int32_t>(GetHash("Model")));
        area["ActTool"].SetDefault(static_cast<int32_t>(GetHash("Model")));
    }
    panel.Add(VQW_KIND_AREA, "Model", &area, 3 | off);
    panel.Property(VQWP_SIZE, 0, 12);
    panel.Open();
    const CVQVar source = cur["Datas"][cur["ActData1"].Get(-1)];
    // Adding needs bit 0x4 of the GUI state and is greyed while the models are those of the
    // spectrum itself (0x10000), as well as when the modelling is off.
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr,
              0x80005 | ((panel.GuiState() & 0x4) ? 0 : 0x100) | ((mode & 0x10000) ? 0x100 : 0) |
                  off,
              0, 0, "Add", "Add spectrum as loading");
    // Without an active spectrum the bound ID is -1; AddModel fails before it takes a new ID when
    // its source does not exist.
    panel.Bind(&CVQMapper::AddModel, source.Exists() ? source.GetID() : -1, 0,
               "&CVQMapper::AddModel,GetParam_(From.GetID()),GetParam_(0)");
    panel.Close();
    // The style bit is touched only when the normalising option has changed since the last build.
    // Setting it on each build would override a change made to the area's style by other means.
    if ((mode & 0x2) != m_nNormalised) {
        m_nNormalised = mode & 0x2;
        if (m_nNormalised)
            area["Style"] |= 0x20;
        else
            area["Style"] &= ~0x20;
    }
    const CVQVar list = GetModelList(ctx, 0);
    const CVQVar target = GetModelTarget(ctx, 0);
    const int32_t n = list.GetSize();
    panel.Identity(kMapRowModelButtons);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40080000 | off, 100);
    panel.Open();
    struct Button {
        const char* image;
        const char* tip;
        bool disabled;
        int32_t code, argument;
        const char* command;
    };
    const bool none = n == 0;
    // The count of selected models is rebuilt further down, after these buttons, so they go by the
    // selection of the previous build.
    const bool noneSelected = m_nSelectedModels == 0;
    // The last two buttons share one code and differ in the argument. OperModel stores the
    // argument plus 1 in m_nPendingSum, giving 1 for a sum and 2 for a subtraction. Paste depends
    // on "CopyModel", which cutting and copying fill, and not on the present models.
    const Button buttons[] = {
        {"Rem", "Cut all models", none, VQI_MODEL_CUT, 0,
         "&CVQMapper::OperModel,GetParam_(VQI_MODEL_CUT),GetParam_()"},
        {"Copy", "Copy models", none, VQI_MODEL_COPY, 0,
         "&CVQMapper::OperModel,GetParam_(VQI_MODEL_COPY),GetParam_()"},
        {"Paste", "Paste models", params["CopyModel"].GetSize() == 0, VQI_MODEL_PASTE, 0,
         "&CVQMapper::OperModel,GetParam_(VQI_MODEL_PASTE),GetParam_()"},
        {"Open", "Open models", false, VQI_MODEL_OPEN, 0,
         "&CVQMapper::OperModel,GetParam_(VQI_MODEL_OPEN),GetParam_()"},
        {"Save", "Save models", none, VQI_MODEL_SAVE, 0,
         "&CVQMapper::OperModel,GetParam_(VQI_MODEL_SAVE),GetParam_()"},
        {"Conv", "Sum selected models to Spectral Image", noneSelected, VQI_MODEL_NEW_SPIM, 0,
         "&CVQMapper::OperModel,GetParam_(VQI_MODEL_NEW_SPIM),GetParam_(0)"},
        {"Subt", "Subtract selected models from Spectral Image", noneSelected, VQI_MODEL_NEW_SPIM,
         1, "&CVQMapper::OperModel,GetParam_(VQI_MODEL_NEW_SPIM),GetParam_(1)"},
    };
    for (const Button& b : buttons) {
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, b.disabled ? 0x100 : 0, 0, 0, b.image, b.tip);
        panel.Bind(&CVQMapper::OperModel, b.code, b.argument, b.command);
    }
    panel.Close();
    panel.Section("Colors and Names", nullptr, 0x80400 | static_cast<int32_t>(off), 4, false);
    if (n == 0) {
        panel.Identity(kMapRowNoModels);
        panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
        panel.Open();
        panel.Close();
    }
    // Rebuilt from the models that exist, so bits left over from removed ones do not count: a
    // selection word of 0x5 with two models in the list gives 0x1.
    m_nSelectedModels = 0;
    const CVQVar scores = cur["Areas"]["Score"]["Datas"];
    const int32_t scoreCount = scores.GetSize();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = list[i].Get(-1);
        const int32_t scoreId = cur["Depends"][target.GetID()]["Score"][i].Get(-1);
        // The two fallbacks differ on purpose: a model without a score yields -1 and a score entry
        // without an ID yields -2, so two missing values cannot match. If nothing matches, k ends
        // at scoreCount, and the score nodes there are written only if the colour read from them
        // is not 0.
        int32_t k = 0;
        while (k < scoreCount && scores[k]["ID"].Get(-2) != scoreId) ++k;
        const CVQVar model = cur["Datas"][id];
        const CVQVar title = model["Title"];
        panel.Add(VQW_KIND_EDIT, nullptr, &title, 0x8000001, 8);
        panel.NoCommand();
        // The panel's colour, the model area's and the score area's line are kept as one.
        const CVQVar chosen = params["Colors"][i];
        // All five colours are read before any is written, so the comparisons below see the state
        // left by the last build and not values set a line earlier. d is the model's colour before
        // this build.
        const int32_t c = chosen, a = cur["Areas"]["Model"]["Datas"][i]["Color"],
                      g = scores[k]["Color"], o = scores[k]["OldColor"], d = model["Color"];
        // The panel's colour wins unless the score's line was recoloured since the last match,
        // which shows as "Color" differing from "OldColor". With a panel colour of 5, a score
        // colour of 7 and an old colour of 5, the panel node and "OldColor" become 7; the model
        // and its area still get 5 now and receive 7 on the next build, when c is 7.
        if (c != 0) {
            model["Color"].Exchange(c, 1);
            cur["Areas"]["Model"]["Datas"][i]["Color"] = c;
            if (g != 0) {
                if (o != 0 && g != o) {
                    chosen = g;
                    scores[k]["OldColor"].Exchange(g, 1);
                } else {
                    scores[k]["Color"] = c;
                    scores[k]["OldColor"] = c;
                }
            }
        } else if (a != 0) {
            // With no panel colour yet, the colour of the model area's line is taken over; if that
            // is 0 too, nothing is set.
            chosen = a;
            model["Color"].Exchange(a, 1);
        }
        // The probe area's "Refresh" count rises only when the model's colour really changed, not
        // on each build.
        if (model["Color"].Get(0) != d) cur["Areas"]["Probe"]["Refresh"] += 1;
        panel.Add(VQW_KIND_COLOUR_LIST, nullptr, &chosen, 1);
        panel.NoCommand();
        const CVQVar selected = params["NewSpIm"];
        // One bit of the selection word per model: a model past the 32nd has none.
        const int32_t bit = i < 32 ? static_cast<int32_t>(1u << i) : 0;
        m_nSelectedModels |= selected.Get(0) & bit;
        panel.Check(nullptr, selected, bit, 0, "Select model for sum or subtraction");
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x800, 0, 0, "Cut", "Remove loading");
        // The argument is the place in the list and not the data ID, since OperModel looks the
        // entry up as list[argument].
        panel.Bind(&CVQMapper::OperModel, VQI_MODEL_REMOVE, i,
                   "&CVQMapper::OperModel,GetParam_(VQI_MODEL_REMOVE),GetParam_(i)");
    }
    panel.Close();
    DeclareModelSections(panel, target, list);
    panel.Close();
}

// Called inside the CLS section with the target and list that DeclareModelPanel worked out. Its
// sections mostly edit single bits or bit fields of the one "ModelMode" word, so a new option
// needs bits that no other widget, nor GetModelList, already uses. Options that need a map are
// greyed when the target has fewer than two dimensions.
void CVQMapper::DeclareModelSections(CVQMapPanel& panel, const CVQVar& target,
                                     const CVQVar& list) {
    const CVQVar cur = panel.Cur();
    const CVQVar params = panel.Params();
    const CVQVar modeNode = params["ModelMode"];
    const int32_t mode = modeNode;
    const int32_t off = (mode & 0x2000000) ? 0x100 : 0;
    const int32_t dims = MatrixDimensions(m_pRoot, target);
    const bool isMap = dims > 1;
    const uint32_t notMap = isMap ? 0 : 0x100;

    // Options
    panel.Section("Options", nullptr, 0x80400 | off, 1, false);
    panel.Identity(kMapRowOptions);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 1);
    panel.Open();
    // Inverted, because a set bit makes GetModelList return the list in the locals instead of the
    // data's own.
    panel.Check("Use data specific models", modeNode, ~0x8000000);
    // Both buttons edit bit 0x10000, which GetModelList and GetModelTarget test to choose between
    // the active image and the active spectrum. A click here can therefore swap the whole model
    // list on the next build.
    panel.Radio("Use for spectral maps", modeNode, 0x10000, 0);
    panel.Radio("Use for spectrum", modeNode, 0x10000, 0x10000);
    panel.NextFlags(0x4000);
    panel.Check("Normalize loadings", modeNode, 0x2, 0x800);
    panel.Check("Normalize scores", modeNode, 0x10, 0x800);
    panel.Check("Allow negative scores for non PCA", modeNode, 0x1, 0x800);
    // The baseline belongs to the target data. With the list of the locals in use, or no target
    // with a matrix, it falls back to the shared parameters, so the box below may edit another
    // "ModelMode" node than its neighbours.
    const CVQVar base = ((mode & 0x8000000) || dims < 1) ? params : target;
    panel.Identity(kMapRowBaseline);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    panel.Check("Add baseline", base["ModelMode"], 0x10000000, 0x800);
    panel.IntSpinner(base["ModelDegree"], kMapRowBaseDegree, 0x8000001, 0, 2.5);
    panel.Label("degree");
    panel.Close();
    panel.Close();
    panel.Close();

    // Creation
    const CVQVar count = params["ModelCount"];
    count.SetDefault(3);
    const uint32_t noCount = count.Get(0) > 0 ? 0 : 0x100;
    // The method is held in bits 8 to 11 as its place in the combo below: 0x200 gives 2, which is
    // "MCR". The captions must keep their order.
    const int32_t method = (mode & 0xF00) >> 8;
    // Each method keeps an iteration count of its own, so changing the method brings back the
    // count last used with it. PCA, MCR and K-means (1, 2 and 4) start from 32; the others start
    // from 1 and have the field greyed.
    const CVQVar iteration = params["Iteration"][method];
    iteration.SetDefault(method == 1 || method == 2 || method == 4 ? 32 : 1);
    const uint32_t noIteration = (method == 1 || method == 2 || method == 4) ? 0 : 0x100;
    panel.Section("Creation", nullptr, 0x80400 | off | static_cast<int32_t>(notMap), 2, false);
    // One skin shows the command as a picture at the head of the section, the other as a "Create"
    // button at its end. Both bind the same NewModel call and are greyed for a count of 0 or less.
    if (!panel.SkinA()) {
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x80835 | noCount, 0, 0, "Run",
                  "Create new loadings");
        panel.Bind(&CVQMapper::NewModel, 1, 0, "&CVQMapper::NewModel,GetParam_(1),GetParam_(0)");
    }
    panel.Label("Count");
    panel.IntSpinner(count, kMapRowModelCount, 0x8100001, 0x100000, 3.5);
    panel.Label("Method");
    // The mask 0xF00 ties the combo to the method bits, leaving the other options in the word
    // alone.
    panel.Add(VQW_KIND_COMBO, nullptr, &modeNode, 0x8000000, 0xF00);
    panel.NoCommand();
    panel.Open();
    for (const char* text :
         {"Classification", "PCA", "MCR", "One-pass clustering", "K-means clustering", "HCA"})
        panel.Label(text);
    panel.Close();
    panel.Label("Iteration", noIteration);
    panel.IntSpinner(iteration, kMapRowIteration, 0x8100001 | noIteration, 0x100000 | noIteration,
                     3.5);
    DeclarePlsOptions(panel);
    panel.Label(nullptr);
    panel.Check("Keep existing models", modeNode, 0x40);
    if (panel.SkinA()) {
        panel.Label(nullptr);
        panel.Add(VQW_KIND_BUTTON, "Create", nullptr, 0x830 | noCount);
        panel.Bind(&CVQMapper::NewModel, 1, 0, "&CVQMapper::NewModel,GetParam_(1),GetParam_(0)");
    }
    panel.Close();

    // Display
    const CVQVar draw = cur["Locals"][m_nKey]["ConcDraw"];
    const CVQVar drawMode = draw["Mode"];
    // The four defaults are set before the colour lists below bind to these nodes.
    draw["TextColor"].SetDefault(0x0FCDD7);
    draw["SumColor"].SetDefault(0x0FCDD7);
    draw["BaseColor"].SetDefault(0xFFC896);
    draw["ResColor"].SetDefault(0xD7CD0F);
    const int32_t shown = drawMode;
    panel.Section("Display", nullptr, 0x80400 | off, 1, false);
    panel.Identity(kMapRowDisplay);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 3);
    panel.Open();
    const struct {
        const char* caption;
        int32_t bit;
        const char* colour;
    } items[] = {{"Error", 0x1, "TextColor"}, {"Sum", 0x2, "SumColor"}, {"Base", 0x4, "BaseColor"}};
    // For these three a set bit means hidden, so the boxes get inverted masks and a drawing mode
    // of 0 shows them all. The residual's bit 0x8 works the other way round: it is not drawn until
    // the bit is set.
    for (const auto& item : items) {
        const uint32_t hidden = (shown & item.bit) ? 0x100 : 0;
        panel.Label(item.caption, hidden);
        const CVQVar colour = draw[item.colour];
        panel.Add(VQW_KIND_COLOUR_LIST, nullptr, &colour, 1 | hidden);
        panel.NoCommand();
        panel.Check(nullptr, drawMode, ~item.bit);
    }
    const uint32_t noResidual = (shown & 0x8) ? 0 : 0x100;
    panel.Add(VQW_KIND_LINK, "Residual", nullptr, noResidual);
    panel.NoCommand();
    panel.Open();
    panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
    panel.Open();
    panel.Add(VQW_KIND_MENU_ENTRY, "Convert to spectrum");
    // Leads to ConvertResidual on the active probe data, which overwrites the spectrum's values
    // with the residual and keeps an undo step. The link that holds this menu is greyed unless the
    // residual is shown.
    panel.Bind(&CVQMapper::OperModel, VQI_MODEL_CONVERT, 0,
               "&CVQMapper::OperModel,GetParam_(VQI_MODEL_CONVERT),GetParam_()");
    panel.Close();
    panel.Close();
    const CVQVar residual = draw["ResColor"];
    panel.Add(VQW_KIND_COLOUR_LIST, nullptr, &residual, 1 | noResidual);
    panel.NoCommand();
    panel.Check(nullptr, drawMode, 0x8);
    panel.Label(nullptr);
    // The mask 0x8 here belongs to "ModelMode"; the residual box above uses the same mask on the
    // drawing mode, a different node.
    panel.Check("Show error map", modeNode, 0x8, 0x800 | notMap);
    panel.Close();
    panel.Close();

    // Extra graphs
    const uint32_t noTree = target["DendoTree"].Exists() ? 0 : 0x100;
    // Three bits hold a single choice of graph, so the radio buttons exclude one another,
    // including "Scatter" in the grid further down. The two dendogram choices also need a
    // "DendoTree" on the target, and the level scale needs the choice 0x400000 besides.
    const int32_t graph = mode & 0x700000;
    panel.Section("Extra graphs", nullptr, 0x80400 | off | static_cast<int32_t>(notMap), 1, false);
    panel.Identity(kMapRowExtraPlots);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, notMap, 2);
    panel.Open();
    panel.Radio("No plots", modeNode, 0x700000, 0);
    panel.Label(nullptr);
    panel.Radio("Cluster Bin.", modeNode, 0x700000, 0x200000);
    panel.Radio("Cluster Grad.", modeNode, 0x700000, 0x300000);
    panel.Radio("Dendogramm", modeNode, 0x700000, 0x400000, noTree);
    panel.Radio("Dendoscatter", modeNode, 0x700000, 0x500000, noTree);
    panel.Close();
    panel.Check("Use level scale for dendogram", modeNode, 0x800000,
                noTree | (graph == 0x400000 ? 0 : 0x100));
    panel.Identity(kMapRowScatter);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    panel.Open();
    panel.Radio("Scatter", modeNode, 0x700000, 0x100000);
    const bool scatter = graph == 0x100000;
    const int32_t models = list.GetSize();
    for (int32_t j = 0; j < 2; ++j) {
        const CVQVar shownModel = params["ClassShow"][j];
        // The two combos begin with the first and second model of the list.
        shownModel.SetDefault(j);
        panel.Add(VQW_KIND_COMBO, nullptr, &shownModel, 0x8000001 | (scatter ? 0 : 0x100), -1);
        panel.NoCommand();
        panel.Open();
        // The model titles are listed only while the scatter graph is chosen; otherwise both
        // combos are greyed and empty.
        if (scatter)
            for (int32_t m = 0; m < models; ++m) {
                // The string is kept in a variable so that the pointer passed on the next line
                // stays valid throughout the call.
                const CVQWString title = cur["Datas"][list[m].Get(-1)]["Title"].GetWString();
                panel.Add(VQW_KIND_MENU_ENTRY, title.c_str(), nullptr, VQW_WIDE_TEXT);
            }
        panel.Close();
        // Fills the cell below the radio button, so that the second combo comes under the first in
        // this two-column grid.
        if (j == 0) panel.Label(nullptr);
    }
    panel.Close();
    panel.Close();
}

// Adds its cells to the two-column "Creation" section its caller has open. The edit box and the
// slider share the one threshold node, so either sets it, and both are greyed until "Remove low
// intensity" (0x80) is ticked.
void CVQMapper::DeclarePlsOptions(CVQMapPanel& panel) {
    const CVQVar params = panel.Params();
    const CVQVar threshold = params["ModelThr"];
    threshold.SetDefault(10.0);
    const CVQVar modeNode = params["ModelMode"];
    const uint32_t off = (modeNode.Get(0) & 0x80) ? 0 : 0x100;
    panel.Label("Threshold", off);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    panel.Add(VQW_KIND_EDIT, nullptr, &threshold, off | 0x8000001, 5);
    panel.NoCommand();
    panel.Label("%", off);
    panel.Add(VQW_KIND_SLIDER, nullptr, &threshold, off | 1, 0, 100000);
    panel.NoCommand();
    panel.Close();
    panel.Check("Remove low intensity", modeNode, 0x80);
    panel.Check("Remove spike noise", modeNode, 0x4);
    panel.Check("Normalize", modeNode, 0x20);
}

void CVQMapper::DeclareVideoRow(CVQMapPanel& panel) {
    // When the root's answer is not positive the row is left out altogether, not greyed.
    if (!m_pRoot ||
        m_pRoot->RootCall(VQR_VERSION, panel.Ctx(), 0, 0, nullptr, nullptr, nullptr, nullptr) <= 0)
        return;
    panel.Identity(117);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    panel.Check("Show video of map area only", panel.Params()["ZoomG"], 1, 0x800);
    panel.Close();
}

void CVQMapper::DeclareDisplayOptions(CVQMapPanel& panel) {
    const CVQVar cur = panel.Cur();
    const CVQVar params = panel.Params();
    panel.Section("Map display options", nullptr, 0x400, 1, true, kMapRowDisplayOptions);
    DeclareVideoRow(panel);
    const CVQVar showMode = params["ShowMode"];
    panel.Identity(kMapRowLock);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 2);
    panel.Open();
    panel.Check("Lock windows", showMode, 2);
    // Reset is greyed while the windows are locked.
    panel.Add(VQW_KIND_BUTTON, "Reset", nullptr, 1 | ((showMode.Get(0) & 2) ? 0x100 : 0));
    panel.Bind(&CVQMapper::Correct, 2, 0, "&CVQMapper::Correct,GetParam_(2),GetParam_()");
    panel.Close();

    panel.Section("Overlay", nullptr, 0x80400, 1, false);
    const CVQVar videoStyle = cur["Areas"]["MapVideo"]["Style"];
    // A set bit 0x10000000 means that the overlay is off, hence the inverted mask on the box.
    // While it is off the grid of the three overlays and the additional info are greyed.
    const bool overlay = (videoStyle.Get(0) & 0x10000000) == 0;
    panel.Add(VQW_KIND_CHECK, "Overlay data on map video", &videoStyle, 0x800, ~0x10000000);
    panel.Bind(&CVQMapper::Oper, VQI_OVERLAY_COMMON, 0,
               "&CVQMapper::Oper,GetParam_(VQI_OVERLAY_COMMON),GetParam_()");
    panel.Identity(kMapRowOverlay);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, overlay ? 0 : 0x100, 2);
    panel.Open();
    static const char* const kAreas[3] = {"Map", "Score", "Band"};
    static const char* const kCaptions[3] = {"Intensities", "Scores", "Peak Fit"};
    for (int32_t i = 0; i < 3; ++i) {
        const CVQVar area = cur["Areas"][kAreas[i]];
        const CVQVar imposition = area["Imposition"];
        // An area counts as laid over the video only with both bits of 0x21; 0x20 alone leaves its
        // slider greyed.
        const uint32_t laid = (imposition.Get(0) & 0x21) == 0x21 ? 0 : 0x100;
        panel.Add(VQW_KIND_CHECK, kCaptions[i], &imposition,
                  0x800 | (area["Datas"].GetSize() == 0 ? 0x100 : 0), 0x21);
        panel.Bind(&CVQMapper::Oper, VQI_OVERLAY_CLEAR, i,
                   "&CVQMapper::Oper,GetParam_(VQI_OVERLAY_CLEAR),GetParam_(i)");
        const int32_t style = area["Style"];
        // Both kinds of area get a slider in the same cell, bound to different nodes: "ImpoTransp"
        // with style bit 0x1 and without 0x200000, otherwise "ImpoSize", which also needs 0x100000
        // to be usable.
        if ((style & 1) && !(style & 0x200000)) {
            const CVQVar node = area["ImpoTransp"];
            panel.Add(VQW_KIND_SLIDER, nullptr, &node, laid | 0x8000001, -255000, 255000, nullptr,
                      "Transparency");
        } else {
            const CVQVar node = area["ImpoSize"];
            panel.Add(VQW_KIND_SLIDER, nullptr, &node,
                      laid | 0x8000001 | ((style & 0x100000) ? 0 : 0x100), -255000, 255000,
                      nullptr, "Profile size");
        }
        panel.NoCommand();
        area["ImpoIm"].SetDefault(2);
    }
    panel.Close();
    panel.Separator(1);
    const CVQVar info = cur["Areas"]["SpIm"]["Imposition"];
    const int32_t infoBits = info;
    panel.Check("Show additional info", info, 0x20, overlay ? 0 : 0x100);
    panel.Identity(kMapRowInfo);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, overlay && (infoBits & 0x20) ? 0 : 0x100, 2);
    panel.Open();
    panel.Check("Positions", info, 0x2, 0x801);
    // The index is greyed without the positions (0x2), and the title without either the positions
    // or the limits: 0xA is 0x2 and 0x8 together.
    panel.Check("Index", info, 0x4, 0x801 | ((infoBits & 0x2) ? 0 : 0x100));
    panel.Check("Limits", info, 0x8, 0x800);
    panel.Check("Title", info, 0x10, 0x800 | ((infoBits & 0xA) ? 0 : 0x100));
    panel.Close();
    panel.Close();

    panel.Section("Flying cursors", nullptr, 0x80400, 2, false);
    panel.Label("Moving item");
    const CVQVar moveType = params["MoveType"];
    panel.Add(VQW_KIND_COMBO, nullptr, &moveType, 0x8000001, -1);
    panel.NoCommand();
    panel.Property(VQWP_SIZE, 14);
    panel.Open();
    // The place in this list is the number MoveItem tests: 0 stops the motion, 1 to 3 move a map
    // cursor, 4 the probe and 5 the map plane. An entry put in between would shift the ones after
    // it.
    for (const char* item :
         {"No", "Red cursor", "Green cursor", "Blue cursor", "Spectrum cursor", "Map plane"})
        panel.Label(item);
    panel.Close();
    panel.Label("Pass time(s)");
    const CVQVar speed = params["MoveSpeed"];
    // MoveAlongAxis treats a time below 1 as 1, so a smaller entry moves no faster.
    speed.SetDefault(10);
    panel.IntSpinner(speed, kMapRowSpeed, 0x8100001, 0x100000, 3.5);
    panel.Close();
    panel.Close();
}

void CVQMapper::DeclareProfilePanel(CVQMapPanel& panel) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar cur = panel.Cur();
    const CVQVar params = panel.Params();
    panel.Section("Create spectral profile", nullptr, 0x400, 1, true, kMapRowProfile);
    const int32_t dims = MatrixDimensions(m_pRoot, cur["Datas"][cur["ActDataType"]["SpIm"].Get(-1)]);
    const CVQVar generMode = params["GenerMode"];
    const int32_t gener = generMode;
    const bool single = (panel.GuiState() & 0x10) != 0;
    // Adding needs bit 0x10 of the GUI state and either a new profile or an active image of one or
    // two dimensions. Inserting also requires that no new profile is asked for: with two
    // dimensions and bit 0x1 set, the add buttons are on and the insert buttons greyed.
    const uint32_t add =
        1 | (single ? 0 : 0x100) | ((dims == 1 || dims == 2 || (gener & 1)) ? 0 : 0x100);
    const uint32_t notNew = (gener & 1) ? 0 : 0x100;
    const CVQVar title = params["Title"];
    title.SetDefault(u"A");
    panel.Identity(kMapRowProfileTitle);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    panel.Label("New profile", notNew);
    panel.Add(VQW_KIND_EDIT, nullptr, &title, 0x8000001 | notNew, 8);
    panel.NoCommand();
    panel.Check(nullptr, generMode, 1);
    panel.Close();
    panel.Check("Use spectrum number as axis", generMode, ~0x2);
    panel.Identity(kMapRowProfileButtons);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000000, 2);
    panel.Open();
    // With a two-dimensional image exactly one of the delete buttons is usable: "Delete spectrum"
    // at probe index 0 and "Delete all" at any other. With other dimensions both are greyed.
    const int32_t probeIndex = cur["Cursors"]["Probe"]["ActIndex"];
    const uint32_t insert = add | ((gener & 1) ? 0x100 : 0);
    const struct {
        const char* caption;
        uint32_t flags;
        int32_t code;
        const char* command;
    } buttons[] = {
        {"Add spectrum", add, VQI_SPIM_ADD,
         "&CVQMapper::GenerSpIm,GetParam_(VQI_SPIM_ADD),GetParam_()"},
        {"Add all", add, VQI_SPIM_ADD_ALL,
         "&CVQMapper::GenerSpIm,GetParam_(VQI_SPIM_ADD_ALL),GetParam_()"},
        {"Insert spectrum", insert, VQI_SPIM_INSERT,
         "&CVQMapper::GenerSpIm,GetParam_(VQI_SPIM_INSERT),GetParam_()"},
        {"Insert all", insert, VQI_SPIM_INSERT_ALL,
         "&CVQMapper::GenerSpIm,GetParam_(VQI_SPIM_INSERT_ALL),GetParam_()"},
        {"Delete spectrum", (dims == 2 && probeIndex == 0) ? 0u : 0x100u, VQI_SPIM_DEL,
         "&CVQMapper::GenerSpIm,GetParam_(VQI_SPIM_DEL),GetParam_()"},
        {"Delete all", (dims == 2 && probeIndex != 0) ? 0u : 0x100u, VQI_SPIM_DEL_ALL,
         "&CVQMapper::GenerSpIm,GetParam_(VQI_SPIM_DEL_ALL),GetParam_()"},
    };
    for (const auto& b : buttons) {
        panel.Add(VQW_KIND_BUTTON, b.caption, nullptr, b.flags);
        panel.Bind(&CVQMapper::GenerSpIm, b.code, 0, b.command);
    }
    panel.Close();
    // The context's own data goes first; 0 there falls back to "ActData", and -1 stands for none.
    const int32_t active = ctx->m_nCurrData ? ctx->m_nCurrData : cur["ActData"].Get(-1);
    const bool isImage = std::strcmp(cur["Datas"][active]["Type"].GetString().c_str(), "SpIm") == 0;
    panel.Add(VQW_KIND_BUTTON, "Convert data to spectral image", nullptr,
              (single || isImage) ? 0x100 : 0);
    panel.Bind(&CVQMapper::GenerSpIm, VQI_SPIM_CONVERT, 0,
               "&CVQMapper::GenerSpIm,GetParam_(VQI_SPIM_CONVERT),GetParam_()");
    panel.Close();
}
