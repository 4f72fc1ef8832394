/*
 * Raises real signals in the test process and checks that they arrive through the signal pipe as
 * requests. Installing must come first, since the default action would end the process.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "platform/TerminationSignals.h"

namespace {

using mivra::platform::InstallTerminationSignalPipe;
using mivra::platform::RemoveTerminationSignalPipe;
using mivra::platform::TakeTerminationSignal;
using mivra::platform::TerminationRequested;

bool HasDefaultHandler(int signalNumber) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

TEST(TerminationSignals, EachSignalBecomesARequestInsteadOfEndingTheProcess) {
    int fd = InstallTerminationSignalPipe();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(TerminationRequested());
    EXPECT_EQ(InstallTerminationSignalPipe(), fd);
    EXPECT_EQ(TakeTerminationSignal(), 0);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        // In a single thread, raise returns after the handler has run, so the signal can be taken
        // without waiting.
        ASSERT_EQ(raise(signalNumber), 0);
        EXPECT_EQ(TakeTerminationSignal(), signalNumber);
        EXPECT_EQ(TakeTerminationSignal(), 0);
    }
    raise(SIGINT);
    raise(SIGTERM);
    // With two signals waiting, the later one is returned.
    EXPECT_EQ(TakeTerminationSignal(), SIGTERM);
    // The start's question stays answered after the pipe was emptied.
    EXPECT_TRUE(TerminationRequested());

    // Removal also clears the request and restores the default handlers.
    RemoveTerminationSignalPipe();
    EXPECT_FALSE(TerminationRequested());
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(HasDefaultHandler(signalNumber));
    EXPECT_EQ(TakeTerminationSignal(), 0);
}

}  // namespace
