// The staged module as the program loads it: its window calls reach the
// program's window layer (a window handle means something only to the copy
// that gave it out), while its sdk and os helpers stay its own.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Modules that work in windows the program made bind to the program's window
// layer and keep the rest of their helpers to themselves.
TEST(FilerStagedModule, WindowLayerIsThePrograms) {
    for (const char* name : {"VQFiler", "VQReport"}) {
        const std::string path =
            std::string(KESTROLA_STAGE_DIR) + "/MODULES/COMMON/BASIC/" + name + ".so";
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << ::dlerror();
        // Open to binding: the program, which exports its own, answers these.
        EXPECT_NE(::dlsym(module, "_ZN8kestrola2ui11HandleTable8instanceEv"), nullptr) << name;
        // Kept inside the module.
        EXPECT_EQ(::dlsym(module, "_Z7GetHashPKci"), nullptr) << name;
        EXPECT_EQ(::dlsym(module, "_ZN8kestrola2os11utf8ToUtf16B5cxx11ESt17basic_string_viewIcSt11"
                                  "char_traitsIcEE"),
                  nullptr)
            << name;
        EXPECT_NE(::dlsym(module, "VQEntryPoint"), nullptr) << name;
        ::dlclose(module);
    }
}

}  // namespace
