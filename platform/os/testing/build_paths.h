#pragma once
// The build-tree paths a test program is given (its data folder, the staged
// tree, where it writes its pictures ...). A test file sees each as a name,
// KESTROLA_STAGE_DIR standing for kestrola_path_KESTROLA_STAGE_DIR, and only
// one generated source per test program holds the strings: so the test
// files compile to the same objects in a clone in another folder, and the
// compiler cache finds them. Every test file gets this header first
// (cmake/KestrolaBuild.cmake, kestrola_test_paths).

extern const char kestrola_path_KESTROLA_TEST_DATA_DIR[];
extern const char kestrola_path_KESTROLA_STAGE_DIR[];
extern const char kestrola_path_KESTROLA_REAL_STAGE_DIR[];
extern const char kestrola_path_KESTROLA_ACQUISITION_STAND_IN_TREE[];
extern const char kestrola_path_KESTROLA_PROGRAM_TEST_OUTPUT_DIR[];
