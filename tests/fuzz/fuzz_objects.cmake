# fuzz_object_records: object records of a project (items, groups, image
# layers, regions) read into the object table.
mivra_fuzz(object_records SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ObjectRecordsFuzz.cpp DEPS mivra_objects)
