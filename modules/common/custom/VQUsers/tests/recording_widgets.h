#pragma once
// A widget service that records every declaration of a module's hooks as one
// line of text ("W kind \"text\" f=flags n=image t=tip", "C p1 p2", "P code a",
// or "P code a b" when b is not 0) with the commands it binds, and the
// process-wide resets a module test needs.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/assembly/testing/test_widget_service.h"
#include "app/core/root_services.h"
#include "app/core/tree/tree_state.h"
#include "platform/os/text.h"
#include "sdk/vq_widger.h"
#include "sdk/vq_widget_kinds.h"

class RecordingWidger final : public IVQWidger {
public:
    int32_t AddWidget(int32_t kind, const void* text, CVQVar* node, uint32_t flags, int32_t a,
                      int32_t b, const char* image, const void* tip) override {
        const bool wide = flags & VQW_WIDE_TEXT;
        std::string line = "W " + std::to_string(kind);
        if (text) line += " \"" + Text(text, wide) + "\"";
        char words[64];
        std::snprintf(words, sizeof words, " f=0x%x", flags & ~VQW_WIDE_TEXT);
        line += words;
        if (image) line += std::string(" n=") + image;
        if (tip) line += " t=" + Text(tip, wide);
        (void)node;
        (void)a;
        (void)b;
        lines.push_back(line);
        return static_cast<int32_t>(lines.size());
    }
    int32_t SetCommand(void* object, VQCommandProc method, int32_t p1, int32_t p2,
                       int32_t key) override {
        lines.push_back("C " + std::to_string(p1) + " " + std::to_string(p2));
        commands.push_back({object, method, p1, p2, key, lines.size() - 1});
        return 0;
    }
    int32_t SetProperty(int32_t code, double a, double b) override {
        std::string line = "P " + std::to_string(code) + " " + std::to_string(static_cast<int>(a));
        if (b != 0) line += " " + std::to_string(static_cast<int>(b));
        lines.push_back(line);
        return 0;
    }
    static std::string Text(const void* text, bool wide) {
        return wide ? kestrola::os::utf16ToUtf8(static_cast<const char16_t*>(text))
                    : std::string(static_cast<const char*>(text));
    }
    int32_t Find(const std::string& head, size_t from = 0) const {
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind(head, 0) == 0) return static_cast<int32_t>(i);
        return -1;
    }
    // The declaration line of the widget that carries this operation (and row).
    int32_t WidgetOf(int32_t operation, int32_t row = 0) const {
        for (const Command& c : commands)
            if (c.p1 == operation && c.p2 == row) return static_cast<int32_t>(c.line) - 1;
        return -1;
    }
    bool Inactive(int32_t operation, int32_t row = 0) const {
        const int32_t line = WidgetOf(operation, row);
        EXPECT_GE(line, 0) << "no widget for operation " << operation;
        return line >= 0 && lines[line].find("f=0x100") != std::string::npos;
    }
    struct Command {
        void* object;
        VQCommandProc method;
        int32_t p1, p2, key;
        size_t line;
    };
    std::vector<std::string> lines;
    std::vector<Command> commands;
};

class RecordingWidgets final : public kestrola::testing::TestWidgetService {
public:
    RecordingWidgets() { current = &recorder; }
    RecordingWidgets(const RecordingWidgets&) = delete;
    RecordingWidgets& operator=(const RecordingWidgets&) = delete;
    RecordingWidger recorder;
};

