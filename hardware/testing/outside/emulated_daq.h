#pragma once
// An emulated outside data-acquisition component for the analog-input
// object: it records the commands and their blocks, keeps the program text,
// answers its present and start flags from members, and lets the test raise
// the component's events (data and status) on its sink.

#include <memory>
#include <string>
#include <vector>

#include "hardware/QVHardware/analog_input_daq.h"

namespace kestrola::hw::testing {

class EmulatedDAQ final : public IQVDAQComponent {
public:
    struct State {
        bool present = true, canStart = true;
        int initializations = 0;
        std::u16string program;
        std::vector<int32_t> settings;  // the construction settings, as given
        std::vector<std::pair<int32_t, std::vector<int32_t>>> commands;
        IQVDAQEvents* sink = nullptr;
    };
    explicit EmulatedDAQ(std::shared_ptr<State> state) : m_State(std::move(state)) {}

    void SetEventSink(IQVDAQEvents* sink) override { m_State->sink = sink; }
    void Configure(int32_t a, int32_t b, int32_t c, int32_t d) override {
        m_State->settings = {a, b, c, d};
    }
    bool Present() override { return m_State->present; }
    bool CanStart() override { return m_State->canStart; }
    void InitializeBoard() override {
        ++m_State->initializations;
        if (m_State->sink) m_State->sink->OnStatus(0);
    }
    std::u16string Program() override { return m_State->program; }
    void SetProgram(std::u16string_view program) override { m_State->program = program; }
    void Command(int32_t command, const int32_t* values, int32_t count) override {
        m_State->commands.emplace_back(command, std::vector<int32_t>(values, values + count));
    }

private:
    std::shared_ptr<State> m_State;
};

}  // namespace kestrola::hw::testing
