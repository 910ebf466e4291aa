// The scan mirror's panels: the spot mode ("AcqTand1"), shape and size
// ("AcqTand2"), the whole macro-spot frame of the acquisition tab
// ("AcqTab") and the mirror's page of the hardware configuration
// ("ConfigTree"). A change of a spot setting redraws or parks the spot at once.

#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "tandrel.h"

namespace {

// The command's key is made from this text and the module's key, so a change of the wording
// changes the key of every spot control.
constexpr const char* kRunSpot = "&CVQStage::RunSpot,GetParam_(),GetParam_()";
constexpr uint32_t kField = 0x8000000;

// The widget service arrives as an integer word that holds its pointer; object is the stage given
// at registration and becomes the target of the bound commands.
CVQPanelWriter Writer(void* object, intptr_t widgerWord, CVQStatus* ctx) {
    return CVQPanelWriter(reinterpret_cast<IVQWidger*>(widgerWord), ctx, TandrelModule().Key(), object);
}

void RunSpotOn(CVQPanelWriter& panel) {
    // Kind 0 lets RunSpot decide by the stored "MacroRun" whether to draw or to park.
    panel.Bind(CVQStage::RunSpot, 0, 0, kRunSpot);
}

// The node stores the index of the chosen item, so the order of the items is part of the stored
// format: "Auto" is the 2 that RunSpot and SetSpot test for. New items belong at the end.
void Combo(CVQPanelWriter& panel, const CVQVar& node, std::initializer_list<const char*> items) {
    panel.Add(VQW_KIND_COMBO, nullptr, &node, 0x8000001, -1);
    RunSpotOn(panel);
    panel.Open();
    for (const char* item : items) panel.Label(item);
    panel.Close();
}

// An edit field and a slider over one node, in a row of their own.
void SizeRow(CVQPanelWriter& panel, int32_t identity, const CVQVar& node, uint32_t disabled,
             int32_t width) {
    panel.Grid(identity, 0x40000001, 100);
    panel.Add(VQW_KIND_EDIT, nullptr, &node, kField | disabled, 5);
    RunSpotOn(panel);
    panel.Size(width);
    panel.Add(VQW_KIND_SLIDER, nullptr, &node, 0x8000001 | disabled, 0, 100000);
    RunSpotOn(panel);
    panel.Close();
}

void BuildSpotSizeRows(CVQPanelWriter& panel) {
    CVQStatus* ctx = panel.Ctx();
    const CVQVar p = TandrelParams(ctx);
    const CVQVar x = p["MacroX"], y = p["MacroY"];
    // Written before the rows are declared, so that the fields have a value to show on first use.
    x.SetDefault(10.0);
    y.SetDefault(10.0);
    const int32_t shape = p["MacroShape"];
    // Square and circle take their height from the width, so the "SizeY" row is disabled. These
    // are the stored indexes; DrawSpot counts the same shapes one higher, as 3 and 4.
    const uint32_t off = shape == 2 || shape == 3 ? 0x100 : 0;
    panel.Grid(506, 0x40000001, 2);
    panel.Label("SizeX");
    SizeRow(panel, 523, x, 0, 6);
    panel.Label("SizeY", off);
    SizeRow(panel, 525, y, off, 6);
    // The calibration rows appear only in the service view. They edit the entry of the objective
    // in place now, the same one GetScanScale reads for the drawing.
    if (static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 2) {
        const CVQVar scale = TandrelDevice(ctx)["MacroScale"][TandrelObjective(ctx)];
        scale[0].SetDefault(34.0);
        scale[1].SetDefault(34.0);
        panel.Label("Scale X");
        SizeRow(panel, 530, scale[0], 0, 5);
        panel.Label("Scale Y");
        SizeRow(panel, 531, scale[1], 0, 5);
    }
    panel.Close();
}

void MapPixelCheck(CVQPanelWriter& panel) {
    const CVQVar mode = TandrelParams(panel.Ctx())["MacroMode"];
    // Bit 0 of "MacroMode" lets SetSpot replace the stored size by the map's pixel. Without a
    // command the box only stores the bit and redraws nothing.
    panel.Add(VQW_KIND_CHECK, "Set to map pixel on start of XY map", &mode, 0, 1);
    panel.NoCommand();
}

// The frame with its fold box, then the content group opened on the header
// row: the picture, and with left expanders the fold box in a row before it.
void AcqTabHeader(CVQPanelWriter& panel, int32_t skinMode) {
    const bool left = (skinMode & VQ_SKIN_LEFT_EXPANDERS) != 0;
    const bool picture = (skinMode & VQ_SKIN_NO_HEADER_PICTURE) == 0;
    // The service needs the panel key before the frame it belongs to is declared.
    panel.SetCurrentFrame("Tandrel macro spot");
    const CVQVar frame = panel.WidgetState("Tandrel macro spot");
    frame.SetDefault(0x400);
    const auto stored = static_cast<uint32_t>(static_cast<int32_t>(frame));
    // Two bits of the stored state pass through and 0x8000 is always added: the default 0x400
    // gives 0x8400.
    panel.Add(VQW_KIND_FRAME, "Tandrel macro spot", &frame, (stored & 0x10400) | 0x8000, 1);
    panel.Open();
    if (!left) panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, 0x80004, 0, 0, "Plus");
    panel.Close();
    // This group stays open on return: the caller adds the panel's content to it and has to close
    // it. The Close calls below end only the grids.
    panel.Open();
    panel.Grid(573, 0x40000005, 100);
    if (left) {
        panel.Grid(576, 0x40000000, 100);
        panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, 0x80000, 0, 0, "Plus");
    }
    if (picture) panel.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, 0x80000, 0, 0, "Cutb");
    if (left) panel.Close();
    panel.Close();
}

}  // namespace

int32_t BuildAcqTand1(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    // Holds the mode list alone; the size and shape controls are in the hook below.
    CVQPanelWriter panel = Writer(object, widgerWord, ctx);
    Combo(panel, TandrelParams(ctx)["MacroRun"], {"Off", "On", "Auto"});
    return 0;
}

int32_t BuildAcqTand2(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel = Writer(object, widgerWord, ctx);
    // The frame's group is closed by the last Close; the two grids inside it each need their own.
    panel.Add(VQW_KIND_FRAME, nullptr, nullptr, 0, 1, 0, "TLSmall");
    panel.Open();
    panel.Grid(540, 0, 2);
    panel.Label("Shape", 0x200000);
    Combo(panel, TandrelParams(ctx)["MacroShape"], {"Rectangle", "Ellipse", "Square", "Circle"});
    panel.Close();
    panel.Grid(544, 0x40000000, 2);
    BuildSpotSizeRows(panel);
    panel.Close();
    MapPixelCheck(panel);
    panel.Close();
    return 0;
}

int32_t BuildAcqTab(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel = Writer(object, widgerWord, ctx);
    // Such a skin has no place for this panel; returning before the header leaves nothing half
    // declared.
    if (CVQPanelWriter::SkinMode(ctx) & 0x40000) return 0;
    AcqTabHeader(panel, CVQPanelWriter::SkinMode(ctx));
    panel.Grid(578, 0, 2);
    panel.Label("Mode", 0x200000);
    Combo(panel, TandrelParams(ctx)["MacroRun"], {"Off", "On", "Auto"});
    panel.Label("Shape", 0x200000);
    Combo(panel, TandrelParams(ctx)["MacroShape"], {"Rectangle", "Ellipse", "Square", "Circle"});
    panel.Close();
    BuildSpotSizeRows(panel);
    MapPixelCheck(panel);
    // Closes the content group that AcqTabHeader left open.
    panel.Close();
    return 0;
}

int32_t CVQStage::BuildConfigPanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel = Writer(object, widgerWord, ctx);
    const CVQVar device = TandrelDevice(ctx);
    OpenPanelFrame(panel, {"Tandrel", 0x180400, 0x10400, 0x188000, 1}, ctx);
    panel.Grid(595, 0x40000001, 100);
    panel.Label("Speed");
    const CVQVar speed = device["MacroSpeed"];
    speed.SetDefault(1000);
    panel.Add(VQW_KIND_EDIT, nullptr, &speed, kField, 4);
    // The speed is read at each drawing, so a new value acts from the next one and needs no
    // command.
    panel.NoCommand();
    panel.Close();
    panel.Grid(599, 0x40000001, 100);
    const CVQVar flags = device["MacroFlags"];
    // Each box owns one bit of the same node: "Invert X" with "Swap axes" stores 3. The drawing
    // inverts first and swaps afterwards, so the inversions refer to the stage's axes, not the
    // card's.
    for (const auto& [text, bit] : {std::pair{"Invert X   ", 2}, {"Invert Y   ", 4}, {"Swap axes   ", 1}}) {
        panel.Add(VQW_KIND_CHECK, text, &flags, 0, bit);
        panel.NoCommand();
    }
    panel.Close();
    // The box changes bit 0 only; the next registration turns the value into 11 or 8 by that bit.
    const CVQVar supp = ConfigRoot(ctx)["Hardware"]["Motors"]["X"][TandrelModule().Key()]["SuppMode"];
    panel.Add(VQW_KIND_CHECK, "Support KESTO", &supp, 0, 1);
    panel.NoCommand();
    panel.Close();
    return 0;
}
