#pragma once
// The treatment panel's commands as the widget system binds them: a widget
// service whose widger records each binding, so a test presses a control
// by its command string.

#include <string>
#include <vector>

#include "analyser_fixture.h"
#include "app/assembly/testing/recording_widger.h"
#include "app/assembly/testing/test_widget_service.h"
#include "app/core/root_services.h"
#include "sdk/name_key.h"
#include "sdk/vq_widger.h"

// Records every declaration of the passes since the last build, as the
// service's widger.
class CommandRecorder final : public kestrola::testing::RecordingWidger,
                              public kestrola::testing::TestWidgetService {
public:
    CommandRecorder() { current = this; }
    CommandRecorder(const CommandRecorder&) = delete;
    CommandRecorder& operator=(const CommandRecorder&) = delete;
};

class PanelTest : public AnalyserTest {
protected:
    PanelTest() {
        VQServices services = world->Root().Services();
        services.pWidgets = &recorder;
        world->Root().SetServices(services);
        // Loads the module, which registers its hooks; a spike request for no
        // data does nothing.
        CVQParList none("DataID", CVQPar(0));
        module->CallModule("VQAnalyser", "Spike", &none, gui, 0);
    }
    ~PanelTest() override {
        VQServices services = world->Root().Services();
        services.pWidgets = nullptr;
        world->Root().SetServices(services);
    }
    static int32_t ModuleKey() { return static_cast<int32_t>(GetHash("VQAnalyser")); }
    int32_t DataCount() const { return (*gui->m_pCurrVars)["Datas"].GetSize(); }
    static std::u16string WideText(const CVQVar& node) {
        return std::u16string(node.GetWString().c_str());
    }
    CVQVar Params() const { return (*gui->m_pCurrVars)["Params"][ModuleKey()]; }

    // One GUI pass of the panel's builder.
    void BuildPanel() {
        recorder.widgets.clear();
        world->Root().Runner().m_Host.CallHooks("RightTreat", 0, 0, gui, 0, 0, 0);
    }
    // Runs the control bound to the command string; E_NOTIMPL when none is.
    int32_t Press(const char* command) {
        BuildPanel();
        return Invoke(command);
    }
    // Runs the control bound by the last panel build, without building again.
    int32_t Invoke(const char* command) {
        const auto* bound = recorder.BoundTo(static_cast<int32_t>(GetHash(command)) + ModuleKey());
        if (!bound || !bound->method) return E_NOTIMPL;
        // A copy: the command may build the panel again.
        const CommandRecorder::Widget b = *bound;
        return b.method(b.object, b.p1, b.p2, gui);
    }
    // Shows the data in the one graph area, in this order, the first active;
    // entries are keyed by data ID as the data store keeps them.
    void ShowInArea(const std::vector<int32_t>& ids) {
        const CVQVar current = *gui->m_pCurrVars;
        current["Areas"].Remove(1);
        current["ActArea"] = 0;
        const CVQVar area = current["Areas"]["Area1"];
        area["Type"] = "Spectrum";
        for (int32_t id : ids) area["Datas"][id]["ID"] = id;
        area["ActData"] = 0;
        current["ActData"] = ids.empty() ? -1 : ids[0];
    }
    void SetAxis(int32_t id, int32_t axis, const std::vector<float>& values, int32_t type = 0) {
        const CVQVar node = DataNode(id)["Matrix"]["Axis"][axis];
        SetFloats(node["Values"], values);
        if (type != 0) node["Type"] = type;
    }

    CommandRecorder recorder;
};

// Answers the announcements of operations (event 32) with `answer` and
// records each as "title:detail:phase".
struct OperationObserver {
    int32_t answer = 0;
    std::vector<std::string> events;
    static int32_t Seen(void* object, int32_t event, int32_t, void* answer, void* title,
                        void* detail, void* phase, CVQStatus*) {
        auto* self = static_cast<OperationObserver*>(object);
        if (event != 32 || !title || !detail || !phase) return 0;
        self->events.push_back(std::string(static_cast<const char*>(title)) + ":" +
                               static_cast<const char*>(detail) + ":" +
                               static_cast<const char*>(phase));
        if (answer) *static_cast<int32_t*>(answer) = self->answer;
        return 0;
    }
};

// Ways to damage a data object of twelve points that a treatment must refuse:
// an axis missing or held in another kind of block than floats.
struct DataDamage {
    const char* name;
    void (*damage)(const CVQVar& data);
};
inline const std::vector<DataDamage>& TwelvePointDamages() {
    static const std::vector<DataDamage> cases = {
        {"no spectral axis", [](const CVQVar& d) { d["Matrix"]["Axis"][1]["Values"].Remove(1); }},
        {"axis of doubles",
         [](const CVQVar& d) {
             kestrola::testing::SetNumbers(d["Matrix"]["Axis"][1]["Values"], VQ_DOUBLE,
                                           {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
         }},
        {"intensities of integers",
         [](const CVQVar& d) {
             kestrola::testing::SetNumbers(d["Matrix"]["Axis"][0]["Values"], VQ_INT,
                                           {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21});
         }},
        {"no intensities", [](const CVQVar& d) { d["Matrix"]["Axis"][0]["Values"].Remove(1); }},
    };
    return cases;
}
