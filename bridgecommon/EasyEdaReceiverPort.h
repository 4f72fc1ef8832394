#pragma once
// The loopback port on which the EasyEDA receiver takes the boards that the
// EasyEDA Pro extension posts: 49622, or MIVRA_TEST_EASYEDA_PORT in test
// builds.  The receiver listens on it; Mivra looks who holds it.

namespace bridge_util {

inline constexpr int kEasyEdaReceiverPort = 49622;

int EasyEdaReceiverPort();

}  // namespace bridge_util
