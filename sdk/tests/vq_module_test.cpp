#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/name_key.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

namespace {

// The first call of a root against commands: a started module (own key 77)
// and one that has not started yet.
TEST(ModuleState, TellsTheFirstCallOfARootFromCommands) {
    CVQParList list;
    struct Case {
        bool started;
        int32_t key;
        bool withList;
        bool first;
    } cases[] = {
        {false, 77, false, true},  // the loader's call
        {false, 5, false, true},   // before the start any key without a list
        {false, 77, true, false},  // a command (or broadcast) before the start
        {true, 77, false, true},   // a new root in the same process
        {true, 5, false, false},   // a command without parameters
        {true, 77, true, false},   // a broadcast of a command named as the module
    };
    for (const Case& c : cases) {
        CVQModuleState state;
        if (c.started) state.Start(reinterpret_cast<IVQRoot*>(&list), 77, nullptr);
        EXPECT_EQ(state.IsFirstCall(c.key, c.withList ? &list : nullptr), c.first)
            << "started " << c.started << " key " << c.key << " list " << c.withList;
    }
}

TEST(ModuleState, KeepsRootAndKeyForTheModule) {
    CVQModuleState state;
    int32_t fakeRoot = 0;
    IVQRoot* root = reinterpret_cast<IVQRoot*>(&fakeRoot);
    state.Start(root, 1234, nullptr);
    EXPECT_TRUE(state.Started());
    EXPECT_EQ(state.Root(), root);
    EXPECT_EQ(*state.KeyAddress(), 1234);
    state.Reset();
    EXPECT_FALSE(state.Started());
}

TEST(ParameterReaders, ReadInlineAndByAddressValuesAndDefaults) {
    int32_t given = 41;
    double ratio = 2.5;
    char text[] = "spectrum.txt";
    CVQParList params("Count", CVQPar(7), "Ratio", CVQPar(0.25), "Place", CVQPar(&given), "Far",
                      CVQPar::ByPointer(VQ_DOUBLE, &ratio), "Name", CVQPar(text), "Nowhere",
                      CVQPar(static_cast<void*>(nullptr)));
    EXPECT_EQ(Int(&params, "Count"), 7);
    EXPECT_EQ(Int(&params, "Missing", -1), -1);
    EXPECT_EQ(Int(nullptr, "Count", 3), 3);
    EXPECT_EQ(Int(&params, "Place"), 41);
    EXPECT_EQ(Int(&params, "Nowhere", 9), 9);  // a null address reads as missing
    EXPECT_DOUBLE_EQ(Double(&params, "Ratio"), 0.25);
    EXPECT_DOUBLE_EQ(Double(&params, "Far"), 2.5);
    EXPECT_DOUBLE_EQ(Double(&params, "Missing", 1.5), 1.5);
    EXPECT_EQ(Text(&params, "Name"), "spectrum.txt");
    EXPECT_EQ(Text(&params, "Count"), "");  // an inline number is no text
    EXPECT_EQ(Text(&params, "Nowhere"), "");
    EXPECT_EQ(Pointer(&params, "Count"), nullptr);
}

TEST(ParameterReaders, IntPlaceWritesBackOnlyThroughAnAddress) {
    int32_t callers = 5;
    CVQParList params("ByAddress", CVQPar(&callers), "Inline", CVQPar(8));
    int32_t local = -1;
    *IntPlace(&params, "ByAddress", &local) = 6;
    EXPECT_EQ(callers, 6);
    int32_t* inlinePlace = IntPlace(&params, "Inline", &local);
    EXPECT_EQ(inlinePlace, &local);
    EXPECT_EQ(local, 8);
    EXPECT_EQ(*IntPlace(&params, "Missing", &local), 0);
    EXPECT_EQ(*IntPlace(nullptr, "Inline", &local), 0);
}

// Records the declarations as short lines.
class RecordingWidger final : public IVQWidger {
public:
    std::vector<std::string> lines;
    int32_t AddWidget(int32_t kind, const void*, CVQVar*, uint32_t flags, int32_t a, int32_t,
                      const char* image, const void*) override {
        lines.push_back("w" + std::to_string(kind) + ":" + std::to_string(flags) + ":" +
                        std::to_string(a) + (image ? std::string(":") + image : ""));
        return 0;
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        lines.push_back(std::string("c") + (object ? "o" : "-") + (method ? "m" : "-") + ":" +
                        std::to_string(p1) + ":" + std::to_string(p2) + ":" + std::to_string(key));
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double) override {
        lines.push_back("p" + std::to_string(code) + ":" + std::to_string(static_cast<int64_t>(a)));
        return 0;
    }
};

int32_t Proc(void*, int32_t, int32_t, CVQStatus*) {
    return 0;
}

TEST(PanelWriter, IdentitiesAndCommandKeysAddTheModuleKeyWrapping) {
    RecordingWidger w;
    int object = 0;
    const int32_t moduleKey = static_cast<int32_t>(0xfffffff0u);
    CVQPanelWriter panel(&w, nullptr, moduleKey, &object);
    panel.Identity(0x20);
    panel.Bind(Proc, 3, 4, "&CVQX::Oper");
    panel.NoCommand();
    panel.NextFlags(0x80000000u);
    const int32_t key = static_cast<int32_t>(GetHash("&CVQX::Oper") + 0xfffffff0u);
    EXPECT_EQ(panel.CommandKey("&CVQX::Oper"), key);
    EXPECT_EQ(w.lines, (std::vector<std::string>{"p15:16", "com:3:4:" + std::to_string(key),
                                                 "co-:0:0:" + std::to_string(moduleKey),
                                                 "p13:-2147483648"}));
}

// The section header in the plain form and the skin's forms.
TEST(PanelWriter, SectionHeaderFollowsTheSkinMode) {
    const std::string frame = "w7:" + std::to_string(0x8000 | 0x20) + ":2";
    struct Case {
        int32_t skinMode;
        std::vector<std::string> header;  // between the frame's Open and Close
    } cases[] = {
        {0, {"w18:524292:0:Plus", "w44:524293:0:Cutb"}},
        {VQ_SKIN_LEFT_EXPANDERS,
         {"p15:" + std::to_string(100 + 9), "w6:1073741829:100", "w1:0:0", "w18:524288:0:Plus",
          "w44:524288:0:Cutb", "w2:0:0"}},
        {VQ_SKIN_LEFT_EXPANDERS | VQ_SKIN_NO_HEADER_PICTURE, {"w18:524293:0:Plus"}},
        {VQ_SKIN_NO_HEADER_PICTURE, {"w18:524292:0:Plus"}},
    };
    for (const Case& c : cases) {
        RecordingWidger w;
        CVQPanelWriter panel(&w, nullptr, 100);
        panel.Section("Options", nullptr, 0x20, 2, true, c.skinMode, 9);
        std::vector<std::string> expected{frame, "w1:0:0"};
        expected.insert(expected.end(), c.header.begin(), c.header.end());
        expected.insert(expected.end(), {"w2:0:0", "w1:0:0"});
        EXPECT_EQ(w.lines, expected) << "skin mode " << c.skinMode;
    }
}

}  // namespace
