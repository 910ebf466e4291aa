// The staged module as the program loads it: its window calls reach the
// program's window layer (a window handle means something only to the copy
// that gave it out), while its sdk and os helpers stay its own.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FilerStagedModule, WindowLayerIsThePrograms) {
    const std::string path = std::string(KESTROLA_STAGE_DIR) + "/MODULES/COMMON/BASIC/VQFiler.so";
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();
    // Open to binding: the program, which exports its own, answers these.
    for (const char* symbol : {"_ZN8kestrola2ui12windowWidgetEj",
                               "_ZN8kestrola2ui11HandleTable8instanceEv"})
        EXPECT_NE(::dlsym(module, symbol), nullptr) << symbol;
    // Kept inside the module.
    EXPECT_EQ(::dlsym(module, "_Z7GetHashPKci"), nullptr);
    EXPECT_EQ(::dlsym(module, "_ZN8kestrola2os11utf8ToUtf16B5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE"), nullptr);
    EXPECT_NE(::dlsym(module, "VQEntryPoint"), nullptr);
    ::dlclose(module);
}

}  // namespace
