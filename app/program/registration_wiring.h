#pragma once
// The start-up check of the program's document types and servers.

struct VQApplicationWiring;

// Plugs the check into start-up: the document types are renewed when missing
// or stale (or forced by "Register"), and then the server registration runs.
void VQWireRegistration(VQApplicationWiring& wiring);
