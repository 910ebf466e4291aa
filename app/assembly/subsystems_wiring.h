#pragma once
// The assembled subsystems in the application's start-up and shutdown. The
// subsystems of an application are built at its first set-up step, on its
// root, and purge the unused data at shutdown. VQReleaseSubsystems ends them;
// call it while that root still lives and once no worker can reach the
// services (after shutdown has joined the workers). Subsystems never
// released stay allocated: their root may be gone, so they are not touched.

#include "app/assembly/subsystems.h"
#include "app/core/application.h"

// Adds the set-up steps and the purge to the wiring.
void VQWireSubsystems(VQApplicationWiring& wiring);
// The subsystems of the running application, null before its first set-up step.
CVQSubsystems* VQCurrentSubsystems();
void VQReleaseSubsystems();
