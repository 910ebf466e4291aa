#pragma once
// Registers the controllers of this folder with the selection.
void QVRegisterMonoControllers();
