#pragma once
// Helpers for tests of the update pass: a stand-in main window that counts
// the messages it receives, hooks that record the GUI build, and a clock the
// test moves.

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "app/gui/tests/widger_test_support.h"
#include "platform/os/clock.h"
#include "sdk/vq_codes.h"

class PassFixture : public WidgerFixture {
protected:
    void SetUp() override {
        WidgerFixture::SetUp();
        kestrola::os::holdTickCountForTests(100000);
    }
    void TearDown() override {
        if (counter) {
            widger->Wid(0).m_hWnd = 0;
            kestrola::ui::DestroyWindow(counter);
        }
        kestrola::os::resetTickCountForTests();
        WidgerFixture::TearDown();
    }

    // Makes a window that counts what it receives the main window.
    void UseCountingMainWindow() {
        static const bool registered = kestrola::ui::RegisterWindowClass(
            u"PassCounter",
            [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                ++Received()[message];
                return kestrola::ui::DefWindowProcW(window, message, wParam, lParam);
            },
            -1, 0);
        ASSERT_TRUE(registered);
        Received().clear();
        counter =
            kestrola::ui::CreateWindowExW(0, u"PassCounter", u"", WS_POPUP, 0, 0, 50, 50, 0, 0);
        widger->Wid(0).m_hWnd = counter;
    }
    static std::map<UINT, int>& Received() {
        static std::map<UINT, int> received;
        return received;
    }

    // Records each call of a hook of the GUI build with its two values.
    struct Recorder {
        std::vector<std::string> calls;
    };
    struct Named {
        Recorder* recorder;
        std::string name;
    };
    static int32_t NamedHook(void* object, intptr_t first, intptr_t second, CVQStatus*) {
        auto* named = static_cast<Named*>(object);
        named->recorder->calls.push_back(named->name + ":" + std::to_string(first) + "," +
                                         std::to_string(second));
        return 0;
    }
    void RecordHooks(Recorder& recorder) {
        for (const char* name : {"Main", "MainPopUp", "MainField", "MainOverlay", "Dialog"}) {
            named.push_back(Named{&recorder, name});
        }
        for (Named& entry : named)
            root->Host().RegisterHook(entry.name.c_str(), &NamedHook, &entry, 0, VQH_CALL, nullptr);
    }

    // The clock stands still between steps, so deadlines are exact to the millisecond.
    void Advance(uint32_t ms) {
        now += ms;
        kestrola::os::holdTickCountForTests(now);
    }
    // Runs passes until one is idle; the number of full passes it took.
    int32_t PassesUntilIdle(int32_t limit = 50) {
        const int32_t fullBefore = widger->Pass().FullPasses();
        for (int32_t i = 0; i < limit; ++i) {
            const int32_t idleBefore = widger->Pass().IdlePasses();
            widger->Update();
            if (widger->Pass().IdlePasses() != idleBefore) break;
        }
        return widger->Pass().FullPasses() - fullBefore;
    }

    HWND counter = 0;
    uint32_t now = 100000;
    std::vector<Named> named;
};
