// The laser server: created by ProgID from the staged tree, and its
// registration.

#include <gtest/gtest.h>

#include "hardware/QVLaser/laser_interface.h"
#include "hardware/testing/accessory/server_checks.h"

namespace {

const kestrola::hw_testing::AccessoryServer kServer{
    KESTROLA_LASER_SERVER, u"QVLaser.QVLaserInterface.1", u"QVLaser.QVLaserInterface",
    QVLASERLib::CLSID_QVLaserInterface, u"Apartment", QVSYSTEMLIBLib::IQVLaserReqd::iid};

TEST(LaserServerTest, ANewUserCreatesTheLaserByEitherProgId) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckStagedCreation(kServer, scratch);
}

TEST(LaserServerTest, RegistrationWritesTheClassAndUnregistrationRemovesIt) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckRegistration(kServer, scratch);
}

TEST(LaserServerTest, TheClassObjectServesOnlyItsClassAndTheLibraryUnloadsWithoutInstances) {
    kestrola::testing::ScratchFolder scratch;
    kestrola::hw_testing::CheckStagedCreation(kServer, scratch);
    kestrola::hw_testing::CheckClassObject(kServer);
}

}  // namespace
