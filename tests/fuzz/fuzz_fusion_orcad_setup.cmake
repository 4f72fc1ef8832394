mivra_fuzz(orcad_managed_block SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/OrcadManagedBlockFuzz.cpp DEPS mivra_orcad_setup)
mivra_fuzz(fusion_inventory SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FusionInventoryFuzz.cpp DEPS mivra_fusion_setup)
