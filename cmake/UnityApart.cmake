# Test files compiled one to a unit, each beside its program's units: a
# file-local helper or constant of theirs has the name of another test file's
# in the same program. Paths below the source tree.
set(KESTROLA_UNITY_APART
  app/core/settings/tests/settings_test.cpp
  app/gui/tests/owner_draw_states_test.cpp
  app/program/tests/ccd_dialog_test.cpp
  app/program/tests/ccd_setup_dialog_test.cpp
  app/program/tests/component_dialog_test.cpp
  app/program/tests/device_wizard_dialog_test.cpp
  app/program/tests/hardware_prompt_test.cpp
  app/program/tests/mono_dialogs_test.cpp
  app/program/store_helper/tests/store_rules_test.cpp
  app/view/painter/tests/painter_pictures_test.cpp
  hardware/devicebase/tests/device_initialize_test.cpp
  modules/acquisition/plugins/VQVideoTreatment/tests/omnifocus_test.cpp
  modules/acquisition/plugins/VQVideoTreatment/tests/video_treatment_test.cpp
  modules/common/basic/VQFiler/tests/browser_panel_test.cpp
  modules/common/basic/VQMapping/tests/mapper_maps_test.cpp
  modules/common/basic/VQMapping/tests/mapper_models_test.cpp
  modules/common/basic/VQMapping/tests/mapper_pls_test.cpp
  modules/common/basic/VQMapping/tests/model_phases_test.cpp
  modules/common/basic/VQProtector/tests/protector_pam_test.cpp
  platform/ui/tests/control_colours_test.cpp
)
