// mvtool update-check against the stand-in service.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/update/LoopbackUpdateService.h"

namespace {

using mivra::test::ServiceReply;
using mivra::test::ServiceRequest;

TEST(UpdateCheckCommand, PrintsTheResultOrTheError) {
    mivra::test::TestEnvironment env;
    env.SetVariable("no_proxy", "*");
    mivra::test::LoopbackUpdateService service(true);
    std::string error;
    ASSERT_TRUE(service.Start(error)) << error;
    service.SetHandler([](const ServiceRequest& request) {
        const std::string payload = "{\"protocol\":\"MVUPD1\",\"request_nonce\":\"" +
                                    mivra::test::RequestNonce(request.body) +
                                    "\",\"product\":\"MIVRA_VRKE_HD\",\"architecture\":\"x86\","
                                    "\"update_status\":\"UPDATE_AVAILABLE\",\"latest_version\":{\"major\":5,"
                                    "\"minor\":0,\"patch\":1,\"build\":2},\"latest_display_version\":\"5.0 beta\","
                                    "\"download_page\":\"https://mivra.example/5\"}";
        return ServiceReply{200, mivra::test::SignedEnvelope(payload), 0, ""};
    });
    const std::string command = std::string(MVTOOL_PATH) + " update-check --url '" + service.Url() + "' --key " +
                                mivra::test::TestPublicKeyHex() + " --ca '" + mivra::test::TestCaFile() +
                                "' --version v4.2.1.0.VRKE";
    auto run = mivra::test::RunCommand(command + " --hd 2>&1");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "status 1\nlatest 5.0.1.2\nlatest-display 5.0 beta\ndownload-page https://mivra.example/5\n");
    // The same reply to a request for the other product.
    run = mivra::test::RunCommand(command + " 2>&1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output,
              "status 4\nlatest 0.0.0.0\nlatest-display \ndownload-page \nerror response binding mismatch\n");
    run = mivra::test::RunCommand(std::string(MVTOOL_PATH) + " update-check --url x --key y --version 4.2 2>&1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "error Invalid version format\n");
    EXPECT_EQ(service.Requests().size(), 2u);
}

}  // namespace
