// The 3-D panel inside the display options: the no-source message, or the
// volume or surface sections. Most controls carry no command: the builder
// compares each watched node with the value it saw at the previous build and
// runs the control's command itself when it changed.

#include <cmath>
#include <map>

#include "sdk/vq_panel.h"
#include "view3d.h"

namespace {

// Adapts a plain function pointer to the member function, as BindTo needs. The object must be the
// CVQManager that was bound, since the cast does not check it.
int32_t OperProc(void* object, int32_t code, int32_t arg, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Oper(code, arg, ctx);
}

// What one watched control held at the previous build. While first is set there is nothing to
// compare with, so the control's command does not run.
struct Slot {
    bool first = true;
    double last = 0.0;
};

// Watch slots for the module's life, one per watched place.
std::map<int32_t, Slot>& Slots() {
    // Created on first use and kept between builds, which is what makes a comparison with the
    // previous build possible. Panel objects live for one build and could not hold it.
    static std::map<int32_t, Slot> slots;
    return slots;
}

// Writes one build of the panel. Frames and grids nest through Open and Close on the writer:
// TopFrame, SectionFrame and Layout each return with their body open, and the caller must close
// it. Controls are either watched, which runs their command during the build, or bound, which
// leaves it to the widget.
class Panel {
public:
    Panel(CVQManager& m, IVQWidger* widger, CVQStatus* ctx)
        : m(m), w(widger, ctx, m.m_nKey, &m), ctx(ctx), s(m.Settings(ctx)) {}

    // Finds the node that keeps a section's state, under this view's key. The initial value is a
    // default, so a state the user has already changed survives the next build.
    CVQVar Section(const char* name, uint32_t initial) {
        const CVQVar node = (*ctx->m_pCurrVars)["Widgets"][m.m_nKey][name];
        node.SetDefault(static_cast<int32_t>(initial));
        return node;
    }
    // The header by the skin: the expander and the cut picture in the title
    // row, the two in a row of their own (identity `constant`) where the skin
    // puts expanders on the left, or the expander alone where it also has no
    // header picture.
    void TopFrame(const char* name, const char* title, int32_t constant) {
        const CVQVar node = Section(name, 0x400);
        const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(node));
        const int32_t skin = CVQPanelWriter::SkinMode(ctx);
        const bool left = (skin & VQ_SKIN_LEFT_EXPANDERS) != 0;
        const bool noPicture = (skin & VQ_SKIN_NO_HEADER_PICTURE) != 0;
        // Three bits of the stored state pass through and 0x8000 is added, so a new node of 0x400
        // gives flags of 0x8400. The first Open and Close pair holds the title row.
        w.Add(VQW_KIND_FRAME, title, &node, (v & 0x10010400u) | 0x8000u, 1);
        w.Open();
        if (!left) w.Add(VQW_KIND_COLLAPSE, nullptr, &node, 0x80004, 0, 0, "Plus");
        if (left && !noPicture) {
            w.Identity(constant);
            w.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000005, 100);
            w.Open();
            w.Add(VQW_KIND_COLLAPSE, nullptr, &node, 0x80000, 0, 0, "Plus");
        }
        if (left && noPicture) w.Add(VQW_KIND_COLLAPSE, nullptr, &node, 0x80005, 0, 0, "Plus");
        // The cut button flips the enclosing frame's node: it has none of its own.
        if (!noPicture) w.Add(VQW_KIND_FOLD_IMAGE, nullptr, nullptr, left ? 0x80000 : 0x80005, 0, 0, "Cutb");
        if (left && !noPicture) w.Close();
        w.Close();
        // The body stays open for the sections that follow and is closed by Build3DPanel.
        w.Open();
    }
    // A simpler header for the inner sections, with the expander alone in the title row and its
    // flags chosen by the skin. Each call needs a Close from the caller once the section's
    // controls are added.
    void SectionFrame(const char* name, const char* title) {
        const CVQVar node = Section(name, 0x180400);
        const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(node));
        const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
        w.Add(VQW_KIND_FRAME, title, &node, (v & 0x10010400u) | 0x188000u, 1);
        w.Open();
        w.Add(VQW_KIND_COLLAPSE, nullptr, &node, left ? 0x80005 : 0x80004, 0, 0, "Plus");
        w.Close();
        w.Open();
    }
    // Opens a grid under a fixed identity, which has to be given before the grid is added. The
    // volume and surface variants pass different numbers, so their grids are not taken for one
    // another.
    void Layout(int32_t constant, int32_t columns) {
        w.Identity(constant);
        w.Add(VQW_KIND_GRID, nullptr, nullptr, 0, columns);
        w.Open();
    }
    // Runs the control's command when its node differs from the previous build. The first build
    // just records the value, so opening the panel does not fire every command. The reference to
    // the slot stays valid if other slots are added meanwhile, because std::map does not move its
    // elements.
    void Watch(int32_t place, const CVQVar& node, int32_t code, int32_t arg) {
        Slot& slot = Slots()[place];
        if (!slot.first) {
            const double now = node.Get(0.0);
            // A NaN on either side counts as a change, so the command runs on each build for as
            // long as the value stays NaN.
            if (now != slot.last || std::isnan(now) || std::isnan(slot.last)) m.Oper(code, arg, ctx);
        }
        slot.first = false;
        // The value is read again after the command, which may have corrected it. On a side of 100
        // planes a minimum slice of 100 is clamped to 99; keeping 100 here would make the next
        // build see a change nobody made.
        slot.last = node.Get(0.0);
    }
    // Limits are given in thousandths of the setting, so 0 to 1000 covers 0 to 1. The place is the
    // watch slot and must be unique among the controls, or two of them would compare against each
    // other's values.
    void Slider(int32_t place, const char* name, int32_t lo, int32_t hi, const char* tip, int32_t code,
                int32_t arg, uint32_t extra = 0) {
        const CVQVar node = s[name];
        w.Add(VQW_KIND_SLIDER, nullptr, &node, 0x8000001 | extra, lo, hi, nullptr, tip);
        Watch(place, node, code, arg);
    }
    // A watched check box. Its command runs in either direction of the change and reads the new
    // state from the settings itself.
    void Check(int32_t place, const char* name, const char* tip, int32_t code, int32_t arg = 0,
               const char* text = nullptr) {
        const CVQVar node = s[name];
        w.Add(VQW_KIND_CHECK, text ? text : "", &node, 0, 1, 0, nullptr, tip);
        Watch(place, node, code, arg);
    }
    // A button has no node to watch, so its command is bound to the control just added. The
    // command text must name the same code and argument as the numbers passed beside it.
    void Button(const char* text, uint32_t flags, const char* tip, int32_t code, int32_t arg,
                const char* command) {
        w.Add(VQW_KIND_BUTTON, text, nullptr, flags, 0, 0, nullptr, tip);
        w.BindTo(&m, OperProc, code, arg, command);
    }

    // Writes minimum and maximum sliders for the four channels. It uses eight slots from base on,
    // and firstCode must be the R code of a run ordered R, G, B, I.
    void Pairs(int32_t base, int32_t constant, const char* prefix, const char* tips[4], int32_t firstCode) {
        static const char* ch[4] = {"R", "G", "B", "I"};
        Layout(constant, 3);
        w.Add(VQW_KIND_LABEL, "");
        w.Add(VQW_KIND_SMALL_LABEL, "Min");
        w.Add(VQW_KIND_SMALL_LABEL, "Max");
        for (int i = 0; i < 4; ++i) {
            const std::string low = std::string(prefix) + ch[i];
            s[low.c_str()].SetDefault(0);
            // The intensity limit is 765, three times the 255 of a single channel. The slider
            // limits below are the same figures in thousandths.
            s[(low + "Max").c_str()].SetDefault(i == 3 ? 765 : 255);
        }
        for (int i = 0; i < 4; ++i) {
            const std::string low = std::string(prefix) + ch[i];
            const int32_t top = i == 3 ? 765000 : 255000;
            w.Add(VQW_KIND_LABEL, ch[i]);
            Slider(base + 2 * i, low.c_str(), 0, top, tips[i], firstCode + i, 0);
            // Both sliders of a channel run the same command, since Oper reads the two limits
            // together and sorts them. The temporary string lives until the call returns, which is
            // as long as the name is needed here.
            Slider(base + 2 * i + 1, (low + "Max").c_str(), 0, top, tips[i], firstCode + i, 0);
        }
        w.Close();
    }

    // Builds the sections that make sense for a volume alone. Its slots run from 0 to 24: filters
    // 0 to 7, thresholds 8 to 15, transparency 16 to 18, slices 19 to 24. New controls need
    // numbers outside these and outside the ranges of the other sections.
    void VolumeSections() {
        static const char* filterTips[4] = {"Red Filter", "Green Filter", "Blue Filter", "Intensity Filter"};
        static const char* thresholdTips[4] = {"Red Threshold", "Green Threshold", "Blue Threshold",
                                               "Intensity Threshold"};
        SectionFrame("3DFilter", "Filter");
        Pairs(0, 1776, "Filter", filterTips, UPDATE_FILTER_R);
        w.Close();
        SectionFrame("3DThreshold", "Threshold & Transparency");
        Pairs(8, 1816, "Threshold", thresholdTips, UPDATE_THRESHOLD_R);
        Layout(1852, 1);
        w.Add(VQW_KIND_SMALL_LABEL, "Transparency");
        w.Close();
        Layout(1856, 2);
        // By default visible voxels are fully opaque and hidden ones fully transparent, as Oper
        // stores one minus each value.
        s["Transparency"].SetDefault(0.0);
        s["HiddenTransparency"].SetDefault(1.0);
        w.Add(VQW_KIND_LABEL, "Visible");
        Slider(16, "Transparency", 0, 1000, "Transparency", UPDATE_TRANSPARENCY, 0);
        w.Add(VQW_KIND_LABEL, "Hidden");
        Slider(17, "HiddenTransparency", 0, 1000, "Transparency", UPDATE_TRANSPARENCY, 0);
        w.Close();
        Layout(1870, 1);
        w.Add(VQW_KIND_SMALL_LABEL, "Transparency sensitivity");
        s["MixedTransparency"].SetDefault(155);
        Slider(18, "MixedTransparency", 0, 255000, "Transparency sensitivity", UPDATE_MIXED_TRANSPARENCY, 0);
        w.Close();
        w.Close();
        // These are written on every volume build rather than defaulted, so another value does not
        // outlast the next build.
        for (const char* n : {"XDistance", "YDistance", "ZDistance"}) s[n] = 1;
        SectionFrame("3DSlices", "Slices");
        Layout(1904, 3);
        static const char* ax[3] = {"X", "Y", "Z"};
        for (int i = 0; i < 3; ++i) {
            s[(std::string("MinSlice") + ax[i]).c_str()].SetDefault(0);
            // The whole side is the starting cut. As a default it leaves an existing limit alone
            // even when the volume has since changed size.
            s[(std::string("MaxSlice") + ax[i]).c_str()].SetDefault(m.m_Sizes[i]);
        }
        w.Add(VQW_KIND_LABEL, "");
        w.Add(VQW_KIND_SMALL_LABEL, "Min");
        w.Add(VQW_KIND_SMALL_LABEL, "Max");
        // Slider positions are thousandths: a side of millions of voxels ends
        // the slider at the largest position instead of wrapping past it.
        for (int i = 0; i < 3; ++i) {
            const std::string mn = std::string("MinSlice") + ax[i], mx = std::string("MaxSlice") + ax[i];
            w.Add(VQW_KIND_LABEL, ax[i]);
            // The last argument tells Oper which limit gives way. Moving the minimum passes 1, so
            // the maximum is pushed ahead of it; the maximum slider passes 0 and pushes the
            // minimum. Swapping the two would make the slider under the user's hand jump back.
            Slider(19 + 2 * i, mn.c_str(), 0, VQSliderMilli(m.m_Sizes[i]), ("Min Slice " + std::string(ax[i])).c_str(),
                   UPDATE_SLICES, 1);
            Slider(20 + 2 * i, mx.c_str(), 0, VQSliderMilli(m.m_Sizes[i]), ("Max Slice " + std::string(ax[i])).c_str(),
                   UPDATE_SLICES, 0);
        }
        w.Close();
        w.Close();
    }

    // Builds the colour and correction sections of a surface. Its watched controls use slots 100
    // to 103; the tilt and texture buttons are bound and need none.
    void SurfaceSections() {
        SectionFrame("3DSColors", "Colors");
        Layout(2114, 3);
        s["3DSource"]["3DSAreaID"].SetDefault(-1);
        const bool noTexture = static_cast<int32_t>(s["3DSource"]["3DSAreaID"]) == -1;
        w.Add(VQW_KIND_LABEL, "Color data");
        const CVQVar cur = *ctx->m_pCurrVars;
        CVQVar data = ActiveAreaData(cur);
        int32_t lengths[VQ_MAX_AXES] = {};
        // The return value is used as the number of axes, and 0 stands for no active data. Set is
        // offered plainly just for two-axis data, and not while the 3-D tab itself is the main
        // tab.
        const int32_t n = data.Exists() ? Root3D()->GetMatrixSize(&data, nullptr, lengths, nullptr, nullptr, nullptr) : 0;
        const bool onShow = static_cast<int32_t>(cur["Widgets"]["VQPlayer"]["MainTab"]) == m.m_nTabIndex;
        Button("Set", (n != 2 || onShow) ? 0x100 : 0, "Set texture data", SET_TEXTURE_ID, 0,
               "&CVQManager::Oper,GetParam_(SET_TEXTURE_ID),GetParam_()");
        Button("Clear", noTexture ? 0x100 : 0, "Clear texture data", CLEAR_TEXTURE_ID, 0,
               "&CVQManager::Oper,GetParam_(CLEAR_TEXTURE_ID),GetParam_()");
        // The gradation controls carry 0x100 when a texture is set and its scale is not in use.
        const uint32_t grad = (noTexture || static_cast<int32_t>(s["UseTextureScale"]) == 1) ? 0 : 0x100;
        w.Add(VQW_KIND_LABEL, "Gradation", nullptr, grad);
        const CVQVar back = s["BackColor"], front = s["FrontColor"];
        w.Add(VQW_KIND_COLOUR_LIST, nullptr, &back, grad);
        // The two colours have a slot each but share one command, which copies both to the scene.
        Watch(100, back, UPDATE_FACE_TINTS, 0);
        w.Add(VQW_KIND_COLOUR_LIST, nullptr, &front, grad);
        Watch(101, front, UPDATE_FACE_TINTS, 0);
        w.Close();
        w.Close();
        SectionFrame("3DSCorrections", "Correction");
        Layout(2156, 3);
        w.Add(VQW_KIND_LABEL, "Depth");
        s["DepthFactor"].SetDefault(0.05);
        // The limits stand for factors from 0.01 to 1, with 0.05 as the starting value.
        Slider(102, "DepthFactor", 10, 1000, "Depth factor", UPDATE_DEPTH_FACTOR, 1);
        s["invDepth"].SetDefault(0);
        Check(103, "invDepth", "Inverse depth", UPDATE_INVERSE_DEPTH, 0, "inv");
        w.Close();
        Layout(2162, 6);
        for (int row = 0; row < 2; ++row) {
            const char* label = row ? "Tilt Y" : "Tilt X";
            w.Add(VQW_KIND_LABEL, label);
            static const char* texts[4] = {"<<", "<", ">", ">>"};
            for (int k = 0; k < 4; ++k) {
                // The increment field goes between the second and third button. With the label and
                // four buttons this fills the six columns of the row.
                if (k == 2) {
                    const CVQVar inc = s[row ? "incTiltY" : "incTiltX"];
                    inc.SetDefault(0.1);
                    w.Add(VQW_KIND_EDIT, nullptr, &inc, 0x8000000);
                    // The increment is read when a tilt button is pressed, so editing it has
                    // nothing to run.
                    w.NoCommand();
                }
                // Numbers the buttons 1 to 8 as SET_TILT expects, X first. The third button of the
                // Y row is 1 * 4 + 2 + 1 = 7, a small step up.
                const int32_t step = row * 4 + k + 1;
                const std::string command = "&CVQManager::Oper,GetParam_(SET_TILT),GetParam_(" + std::to_string(step) + ")";
                Button(texts[k], 0, label, SET_TILT, step, command.c_str());
            }
        }
        w.Close();
        Layout(2185, 2);
        Button("Tilt correction", 1, "Auto Tilt correction", AUTO_TILT, 0,
               "&CVQManager::Oper,GetParam_(AUTO_TILT),GetParam_()");
        // Undo depends on the backup that AUTO_TILT writes. UNDO_TILT and SET_TOPO_ID remove it,
        // so the button changes with the next build.
        Button("Undo", s["BackupTilt"]["X"].Exists() ? 0 : 0x100, "Undo Auto Tilt", UNDO_TILT, 0,
               "&CVQManager::Oper,GetParam_(UNDO_TILT),GetParam_()");
        w.Close();
        w.Close();
    }

    // Builds the lighting, view and option sections shared by both modes. Node names for the
    // settings are the same in each, while section names, grid identities and watch slots differ.
    // The slots run from b to b + 13.
    void CommonSections(bool surface) {
        const int32_t b = surface ? 300 : 200;  // the two variants' slots apart
        SectionFrame(surface ? "3DSLights" : "3DLights", "Lighting");
        const bool off = static_cast<int32_t>(s["Light"]) == 0;
        const uint32_t dis = off ? 0x100 : 0;
        Layout(surface ? 2199 : 1946, 2);
        w.Add(VQW_KIND_LABEL, "Use lights");
        Check(b, "Light", "Use light", UPDATE_LIGHTS);
        static const char* rows[3][3] = {{"Ambient", "AmbiantLight", "Ambient light intensity"},
                                         {"Light 1", "Light0", "Light 1 intensity"},
                                         {"Light 2", "Light1", "Light 2 intensity"}};
        for (int i = 0; i < 3; ++i) {
            w.Add(VQW_KIND_LABEL, rows[i][0], nullptr, dis);
            s[rows[i][1]].SetDefault(1.0);
            // Ambient light goes up to 1 and the two lights up to 3. The sliders carry the same
            // flag as their labels while lighting is off.
            Slider(b + 1 + i, rows[i][1], 0, i == 0 ? 1000 : 3000, rows[i][2], UPDATE_LIGHTS, 0, dis);
            // Ambient light has no direction or position, so it gets no type buttons.
            if (i == 0) continue;
            w.Add(VQW_KIND_LABEL, "");
            Layout(surface ? (i == 1 ? 2209 : 2230) : (i == 1 ? 1958 : 1983), 2);
            const CVQVar type = s[i == 1 ? "Light0Type" : "Light1Type"];
            // Both radio buttons share one node and stand for its values 0 and 1. Type 1 makes
            // Oper take the stored position as coordinates, and type 0 as angles.
            w.Add(VQW_KIND_RADIO, "Directed", &type, dis, 1, 0, nullptr, "Directed light");
            w.BindTo(&m, OperProc, CHANGE_LIGHT_TYPE, 0, "&CVQManager::Oper,GetParam_(CHANGE_LIGHT_TYPE),GetParam_()");
            w.Add(VQW_KIND_RADIO, "Positioned", &type, dis, 1, 1, nullptr, "Positioned light");
            w.BindTo(&m, OperProc, CHANGE_LIGHT_TYPE, 0, "&CVQManager::Oper,GetParam_(CHANGE_LIGHT_TYPE),GetParam_()");
            w.Close();
        }
        w.Close();
        w.Close();
        SectionFrame(surface ? "3DSViews" : "3DViews", "Views");
        Layout(surface ? 2261 : 2017, 8);
        static const char* views[4][3] = {{"XZ", "InvXZView", "Invert Y"}, {"YZ", "InvYZView", "Invert X"},
                                          {"XY", "InvXYView", "Invert Z"}, {"3D", "Inv3DView", "Invert"}};
        for (int v = 0; v < 4; ++v) {
            const std::string command = "&CVQManager::Oper,GetParam_(SET_VIEW),GetParam_(" + std::to_string(v) + ")";
            Button(views[v][0], 0, nullptr, SET_VIEW, v, command.c_str());
            // The argument is -1, so a changed check box flies to the current view again, not to
            // the view of its own row. Ticking the YZ box while the XY view is chosen keeps the XY
            // view.
            Check(b + 4 + v, views[v][1], views[v][2], SET_VIEW, -1);
        }
        w.Close();
        w.Close();
        SectionFrame(surface ? "3DSOptions" : "3DOptions", "Options");
        Layout(surface ? 2288 : 2045, 2);
        w.Add(VQW_KIND_LABEL, "Preserve ratio");
        Check(b + 8, "KeepXYZRatio", "Preserve XY Ratio", UPDATE_KEEP_RATIO);
        // Forced to 1 on each surface build, after SurfaceSections has read it for the gradation
        // controls.
        if (surface) s["UseTextureScale"] = 1;
        w.Add(VQW_KIND_LABEL, "Show axes");
        Check(b + 9, "ShowAxes", "Show Axes", UPDATE_SHOW_AXES);
        if (surface) {
            w.Add(VQW_KIND_LABEL, "Smooth surface");
            s["SmoothSurface"].SetDefault(0);
            // Shares its offset with the smooth colours box below. The bases differ, so the slots
            // are 310 and 210.
            Check(b + 10, "SmoothSurface", nullptr, UPDATE_SMOOTH_SURFACE);
        } else {
            w.Add(VQW_KIND_LABEL, "Smooth colors");
            Check(b + 10, "SmoothColors", "Smooth colors", UPDATE_SMOOTH_SHADES);
        }
        w.Add(VQW_KIND_LABEL, "Show light sources");
        s["ShowLightSources"].SetDefault(0);
        // This goes through UPDATE_LIGHTS because that command decides the visibility, and it
        // keeps the sources shown while a light tool is active.
        Check(b + 11, "ShowLightSources", nullptr, UPDATE_LIGHTS);
        w.Add(VQW_KIND_LABEL, "Show cursors");
        s["ShowCursors"].SetDefault(0);
        Check(b + 12, "ShowCursors", nullptr, UPDATE_CURSORS);
        w.Add(VQW_KIND_LABEL, "Interpolate");
        s["InterpolationMode"].SetDefault(3);
        // The slider covers modes 0 to 6 in thousandths, and the whole part selects the mode: a
        // value of 4.7 is labelled as mode 4, resolution x2.
        Slider(b + 13, "InterpolationMode", 0, 6000, "Interpolate", UPDATE_INTERPOLATION, 0);
        w.Add(VQW_KIND_LABEL, "");
        static const char* modes[7] = {"Reduced res. x4", "Reduced res. x3", "Reduced res. x2", "Native res.",
                                       "Increased res. x2", "Increased res. x3", "Increased res. x4"};
        const int32_t mode = s["InterpolationMode"];
        // The mode comes from the settings and may be outside the table, in which case no label is
        // written.
        if (mode >= 0 && mode <= 6) w.Add(VQW_KIND_SMALL_LABEL, modes[mode]);
        w.Close();
        w.Close();
    }

    // Adds the animation button, whose label and command follow the running state, and a set of
    // service fields for installations that have them.
    void Tail(bool surface) {
        if (m.m_nAnimating == 1)
            Button("Stop Animation", 0, "Animation mode", STOP_DEMO, 0,
                   "&CVQManager::Oper,GetParam_(STOP_DEMO),GetParam_()");
        else
            Button("Start Animation", 0x30, "Animation mode", START_DEMO, 0,
                   "&CVQManager::Oper,GetParam_(START_DEMO),GetParam_()");
        // Tests one bit of the module mask: a value of 3 passes and 1 does not. No grid is open at
        // this point, so returning early leaves the nesting intact.
        if (!(static_cast<int32_t>((*ctx->m_pCurrVars)["Info"]["Modules"]) & 2)) return;
        const CVQVar quads = s["CountQuads"];
        w.Add(VQW_KIND_EDIT, nullptr, &quads, 0x8000000);
        w.NoCommand();
        if (surface) {
            // The progress fraction is copied into a settings node as a percentage, since the bar
            // shows a node: 0.4 becomes 40.
            s["Progress"] = m.m_fProgress.load() * 100.0;
            const CVQVar progress = s["Progress"];
            w.Add(VQW_KIND_PROGRESS, nullptr, &progress, 0);
        }
        Layout(surface ? 2339 : 2092, 4);
        for (const char* name : {"Longitude", "Latitude"}) {
            w.Add(VQW_KIND_LABEL, name);
            // The second letter tells the two names apart. Either field runs the same command,
            // which reads both angles.
            const CVQVar node = s[name[1] == 'o' ? "tmpLongitude" : "tmpLatitude"];
            w.Add(VQW_KIND_EDIT, nullptr, &node, 0x8000000);
            w.BindTo(&m, OperProc, UPDATE_SERVICE_POSITION, 0,
                     "&CVQManager::Oper,GetParam_(UPDATE_SERVICE_POSITION),GetParam_()");
        }
        w.Close();
    }

    CVQManager& m;
    CVQPanelWriter w;
    CVQStatus* ctx;
    CVQVar s;
};

}  // namespace

// Forgets all recorded values, so the next build records the settings as they stand without
// running watched commands. Use it when settings were replaced as a whole and the differences are
// not the user's edits.
void ArmPanelWatch() { Slots().clear(); }

// Chooses the panel from 3DSEnable: -1 shows the message, 0 the volume sections, anything else the
// surface ones. The build is not free of side effects: it writes defaults, and watched controls
// may run commands, flights included, before it returns.
int32_t CVQManager::Build3DPanel(IVQWidger* widger, CVQStatus* ctx) {
    Panel p(*this, widger, ctx);
    // A disabled module leaves before any frame is opened, so there is nothing to close.
    if (static_cast<int32_t>(p.s["Enable3DModule"]) == 0) return 0;
    const int32_t mode = p.s["3DSEnable"];
    if (mode == -1) {
        p.TopFrame("3DNoData", "3D", 1759);
        p.w.Add(VQW_KIND_LABEL, kNoSourceText);
        p.w.Add(VQW_KIND_LABEL, "3D image data for volume");
        p.w.Add(VQW_KIND_LABEL, "2D image data for surface");
        p.w.Close();
        return 0;
    }
    const bool surface = mode != 0;
    p.TopFrame(surface ? "3DSurface" : "3DVolume", surface ? "3D surface" : "3D volume", surface ? 2108 : 1771);
    if (surface) p.SurfaceSections();
    else p.VolumeSections();
    p.CommonSections(surface);
    p.Tail(surface);
    // Closes the body that TopFrame left open. The sections and the tail have closed their own
    // frames and grids by now.
    p.w.Close();
    return 0;
}
