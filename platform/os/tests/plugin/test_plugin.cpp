// A tiny loadable library for the dynamic-library tests.
extern "C" __attribute__((visibility("default"))) int PluginAnswer() {
    return 42;
}
