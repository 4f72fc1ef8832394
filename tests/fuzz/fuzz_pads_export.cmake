# The PADS exporter's text checks: the ODB++ set-up profile and the
# completion log.
mivra_fuzz(pads_setup_profile SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PadsSetupProfileFuzz.cpp DEPS mivra_pads_export)
mivra_fuzz(pads_completion_log SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PadsCompletionLogFuzz.cpp DEPS mivra_pads_export)
