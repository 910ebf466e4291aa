#pragma once
// A host with every library's creator, as the exchange module has once it
// loaded the libraries.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/common/zmb_creators.h"
#include "formats/common/zmb_host.h"

class ZMBTestHost : public CZMBHost {
public:
    explicit ZMBTestHost(bool withTables = true) {
        AddCreator(ZMBCreateFileManagerObject);
        AddCreator(ZMBCreateDataMatrixObject);
        AddCreator(ZMBCreateOrvelleObject);
        AddCreator(ZMBCreateRQXObject);
        if (withTables) AddCreator(ZMBCreateTableObject);
    }
    template <class T>
    T* Make(const char* className, const char* instance = nullptr, IZMBObject* parent = nullptr) {
        IZMBObject* object = nullptr;
        EXPECT_EQ(CreateObject(className, instance, &object, parent, nullptr, nullptr, nullptr,
                               nullptr),
                  S_OK)
            << className;
        return static_cast<T*>(object);
    }
};

// A scratch folder per test (TMPDIR is the test's own).
inline std::filesystem::path ScratchFile(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "zmb" / info->test_suite_name() / info->name();
    std::filesystem::create_directories(folder);
    return folder / name;
}
