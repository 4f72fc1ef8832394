#pragma once
// Test seams: environment variables through which the test programs shorten
// waits, answer message boxes, inject faults or point a program at a stand-in
// installation.  Only a build with the tests (MIVRA_BUILD_TESTS) reads them;
// in every other build, the shipped programs among them, a seam has no
// value, so those programs behave the same whatever the environment holds.

namespace mivra::platform {

// The value of the environment variable `name` in a test build; nullptr in
// every other build and when the variable is not set.
const char* TestSeamValue(const char* name);

}  // namespace mivra::platform
