/*
 * Gives the port from the test seam when it holds a number from 1 to 65535, else 49622.
 */
#include "bridgecommon/EasyEdaReceiverPort.h"

#include <cstdlib>

#include "platform/TestSeams.h"

namespace bridge_util {

int EasyEdaReceiverPort() {
    const char* seam = mivra::platform::TestSeamValue("MIVRA_TEST_EASYEDA_PORT");
    const int port = seam ? std::atoi(seam) : 0;
    return port > 0 && port < 65536 ? port : kEasyEdaReceiverPort;
}

}  // namespace bridge_util
