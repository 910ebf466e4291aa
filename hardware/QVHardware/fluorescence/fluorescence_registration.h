#pragma once
// Registers the serial fluorescence controllers and counting boards of this
// component with the selection: the high-voltage supply (controller type
// 40) and the serial encoder (type 4).
void QVRegisterFluorescenceControllers();
