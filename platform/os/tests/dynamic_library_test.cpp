#include "platform/os/dynamic_library.h"

#include <gtest/gtest.h>

using namespace kestrola::os;

TEST(DynamicLibrary, WindowsNamesBecomeNativeNames) {
    EXPECT_EQ(DynamicLibrary::nativeNames("VQMapping.dll"),
              (std::vector<std::string>{"VQMapping.so", "libVQMapping.so"}));
    EXPECT_EQ(DynamicLibrary::nativeNames("GPIB-32.DLL"),
              (std::vector<std::string>{"GPIB-32.so", "libGPIB-32.so"}));
    EXPECT_EQ(DynamicLibrary::nativeNames("x.so"), std::vector<std::string>{"x.so"});
}

TEST(DynamicLibrary, LoadsByOriginalNameAndFindsSymbols) {
    DynamicLibrary lib;
    ASSERT_TRUE(lib.openByName("testplugin.DLL", {"/nonexistent", KESTROLA_OS_TEST_PLUGIN_DIR}))
        << lib.lastError();
    using Answer = int (*)();
    const auto answer = lib.function<Answer>("PluginAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.symbol("NoSuchSymbol"), nullptr);
    EXPECT_NE(lib.lastError().find("NoSuchSymbol"), std::string::npos) << lib.lastError();

    DynamicLibrary withFolder;
    EXPECT_TRUE(
        withFolder.openByName(std::string(KESTROLA_OS_TEST_PLUGIN_DIR) + "\\TestPlugin.dll", {}))
        << withFolder.lastError();
}

TEST(DynamicLibrary, MissingLibrariesFailWithAReason) {
    DynamicLibrary lib;
    EXPECT_FALSE(lib.openByName("atmcd32d.dll", {KESTROLA_OS_TEST_PLUGIN_DIR}));
    EXPECT_NE(lib.lastError().find("atmcd32d.dll"), std::string::npos);
    EXPECT_FALSE(lib.openByName("atmcd32d.dll", {}));
    EXPECT_FALSE(lib.lastError().empty());
    EXPECT_FALSE(lib.isOpen());
}
