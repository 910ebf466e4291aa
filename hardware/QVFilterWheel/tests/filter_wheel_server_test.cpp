// The filter-wheel server: created by ProgID from the staged tree, and its
// registration.

#include <gtest/gtest.h>

#include "hardware/QVFilterWheel/filter_wheel_interface.h"
#include "hardware/testing/accessory/server_checks.h"

namespace {

// One description serves all the tests here: the library to load, both ProgIDs, the class id and
// the values that the registration is compared with. A change to the component's registration has
// to be repeated here.
const kestrola::hw_testing::AccessoryServer kServer{
    KESTROLA_FILTER_WHEEL_SERVER, u"QVFilterWheel.QVFilterWheelInterface.1",
    u"QVFilterWheel.QVFilterWheelInterface", QVFILTERWHEELLib::CLSID_QVFilterWheelInterface,
    u"Both", QVSYSTEMLIBLib::IQVFilterWheelReqd::iid, u"QVFilterWheelInterface Class",
    u"{0DD1DB14-B0F0-4CC0-B6C8-7C2BF34DC0F8}"};

// The scratch folder belongs to this test alone and ends with it.
TEST(FilterWheelServerTest, ANewUserCreatesTheWheelByEitherProgId) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckStagedCreation(kServer, scratch);
}

TEST(FilterWheelServerTest, RegistrationWritesTheClassAndUnregistrationRemovesIt) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckRegistration(kServer, scratch);
}

TEST(FilterWheelServerTest, TheClassObjectServesOnlyItsClassAndTheLibraryUnloadsWithoutInstances) {
    kestrola::testing::ScratchFolder scratch;
    // Creation is checked first, so a failure in the class object check is not merely a server
    // that cannot be created.
    kestrola::hw_testing::CheckStagedCreation(kServer, scratch);
    kestrola::hw_testing::CheckClassObject(kServer);
}

// The inventory lists the library with the version of its device data.
TEST(FilterWheelServerTest, TheLibraryCarriesTheVersionItsObjectsAnswer) {
    // The text has to match KESTROLA_COMPONENT_VERSION in filter_wheel_server.cpp, so both change
    // together.
    kestrola::hw_testing::CheckVersionStamp(kServer, "3.8.1.12");
}

}  // namespace
