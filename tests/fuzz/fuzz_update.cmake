# fuzz_update_reply: reply bodies through envelope verification and payload
# parsing.
mivra_fuzz(update_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UpdateReplyFuzz.cpp DEPS mivra_update)
