#pragma once
// What the program does for the automation control: while it runs, its root
// and its call contexts are vouched for in the process's object layer, so
// the control's InitNA takes those addresses and no others.

#include "app/core/application.h"

void VQWireAutomation(VQApplicationWiring& wiring);
