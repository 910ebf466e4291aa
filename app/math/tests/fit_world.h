#pragma once
// What the fit tests stand on: a parser with its presets over an in-memory
// tree, the parser's and the GPU bridge's process state fresh, the data
// "synthetic" and the lists of peaks and of the baseline.

#include <memory>

#include "app/math/gpu_bridge.h"
#include "app/math/parser.h"
#include "memory_tree.h"
#include "test_host.h"

struct FitWorld {
    void StartFit() {
        CVQParser::ResetProcessState();
        CVQGPU::ResetProcessStateForTests();
        parser = std::make_unique<CVQParser>(&host);
        parser->InitPresets(tree.Root());
        data = tree.Root()["Datas"][4097];
        data["Title"] = "synthetic";
    }
    void EndFit() {
        CVQGPU::ResetProcessStateForTests();
        parser.reset();
        CVQParser::ResetProcessState();
    }

    TestHost host;
    MemoryTree tree;
    std::unique_ptr<CVQParser> parser;
    CVQVar data;
    CVQVar peaks = tree.Root()["Peaks"];
    CVQVar baseline = tree.Root()["Base"];
};
