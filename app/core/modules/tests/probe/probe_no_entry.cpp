// A library that loads but exports no entry point: the module search must
// pass over it and go on.

extern "C" __attribute__((visibility("default"))) int VQProbeNotAnEntry() {
    return 7;
}
