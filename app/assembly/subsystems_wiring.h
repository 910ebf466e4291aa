#pragma once
// The assembled subsystems in the application's start-up and shutdown. The
// subsystems of an application are built at its first set-up step, on its
// root, and purge the unused data at shutdown. The application destroys its
// root after shutdown with no step of ours in between, and workers that did
// not end in time may still call the services then: so after the purge the
// subsystems are retired, left bound and allocated for the rest of the
// process, and the next application builds its own. A host that ends them
// while their root still lives and no worker can reach them calls
// VQReleaseSubsystems before shutdown.

#include "app/assembly/subsystems.h"
#include "app/core/application.h"

// Adds the set-up steps and the purge to the wiring.
void VQWireSubsystems(VQApplicationWiring& wiring);
// The subsystems of the running application, null before its first set-up step.
CVQSubsystems* VQCurrentSubsystems();
void VQReleaseSubsystems();
