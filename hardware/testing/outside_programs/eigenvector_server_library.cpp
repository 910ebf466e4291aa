// The chemometrics engine's stand-in as an in-process server library, for
// a test's copy of the install tree: the class registered there by a test
// and created by ProgID by the program it starts.

#include "hardware/testing/outside_programs/eigenvector_stand_in.h"
#include "platform/com/inproc_server.h"

namespace {

const kestrola::com::ServerClass kClasses[] = {
    {kestrola::testing::eigenvectorRegistration(), &kestrola::testing::createEigenvectorServer},
};

}  // namespace

KESTROLA_INPROC_SERVER(kClasses)
