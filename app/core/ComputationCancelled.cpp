/*
 * Defines the single shared stop flag, initially not cancelled.
 */
#include "app/core/ComputationCancelled.h"

std::atomic<uint8_t> ComputationCancelled{0};
