// Delivery to a running instance: the mailslot name, the message limits and
// the check that the process behind the name is the configured program.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "bridgecommon/HandoffAnswer.h"
#include "bridgecommon/HandoffTransport.h"
#include "platform/Mailslot.h"
#include "tests/support/TestEnvironment.h"

// POSIX leaves this declaration to the program. StartSleeper hands it to posix_spawn so that the
// child gets this process's environment.
extern char** environ;

namespace handoff_transport_test {

namespace fs = std::filesystem;

// Both functions are asked about each name because a pid of 0 has two meanings.
// "Torvane.ODBpp.4294967295" is a well-formed bridge name whose number cannot serve as an id, so
// it gives 0 and true; "Torvane.ODBpp.12a" is no bridge name and gives 0 and false. The largest id
// handed back is 4294967294, and a number of twenty digits, too long even for 64 bits, must give 0
// instead of wrapping round.
TEST(HandoffMailslotName, ProcessIdComesOnlyFromTheExactPrefixAndDigits) {
    struct Case {
        const char* name;
        uint32_t pid;
        bool bridgeName;
    } cases[] = {
        {"Torvane.ODBpp.1234", 1234, true},
        {"Torvane.ODBpp.0", 0, true},
        {"Torvane.ODBpp.4294967294", 4294967294u, true},
        {"Torvane.ODBpp.4294967295", 0, true},
        {"Torvane.ODBpp.4294967296", 0, true},
        {"Torvane.ODBpp.99999999999999999999", 0, true},
        {"Torvane.ODBpp.", 0, false},
        {"Torvane.ODBpp.12a", 0, false},
        {"Torvane.ODBpp.-12", 0, false},
        {"Torvane.ODBpp. 12", 0, false},
        {"torvane.odbpp.12", 0, false},
        {"Torvane.ODBpp12", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bridge_handoff::MailslotProcessId(c.name), c.pid) << c.name;
        EXPECT_EQ(bridge_handoff::IsBridgeMailslotName(c.name), c.bridgeName) << c.name;
    }
}

TEST(HandoffMailslotWrite, OneMessageOfAtMost32767AnsiBytes) {
    mivra::test::TestEnvironment env;
    const std::string name = "Torvane.ODBpp.4242";
    mivra::platform::MailslotServer receiver;
    // The slot takes messages of up to 65536 bytes, about twice the writer's limit, so a refusal
    // at 32768 comes from WriteMailslot and not from the receiver.
    ASSERT_TRUE(receiver.Create(name, 65536));

    EXPECT_TRUE(bridge_handoff::WriteMailslot(name, std::string(32767, 'a')));
    auto message = receiver.Read(0);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->size(), 32767u);
    EXPECT_FALSE(bridge_handoff::WriteMailslot(name, std::string(32768, 'a')));
    // Two bytes of UTF-8, one in the ANSI code page: the limit counts those.
    EXPECT_TRUE(bridge_handoff::WriteMailslot(name, std::string(32766, 'a') + "\xC3\xA9"));
    message = receiver.Read(0);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->size(), 32767u);
    EXPECT_EQ(message->back(), 0xE9);
    // Both accepted messages have been read by now, so an empty slot shows that the refused 32768
    // bytes were not sent in shortened form either.
    EXPECT_FALSE(receiver.Read(0)) << "refused requests send nothing";

    struct Refused {
        const char* why;
        std::string name;
        std::string request;
    } refused[] = {
        {"empty request", name, ""},
        {"a character the ANSI code page lacks", name, "-open-odbpp:\"/tmp/\xD0\x96\""},
        {"a Euro sign is in the code page, a best-fit look-alike is not", name, "\xE2\x88\x92"},
        {"a name that is not a bridge mailslot", "MVKALRAS", "x"},
        {"nobody listens", "Torvane.ODBpp.4243", "x"},
    };
    for (const Refused& r : refused) EXPECT_FALSE(bridge_handoff::WriteMailslot(r.name, r.request)) << r.why;
    // The Euro sign is three bytes in UTF-8 and the single byte 0x80 in the code page. Reading
    // exactly that byte next also shows that the refused requests above left nothing queued in
    // front of it.
    EXPECT_TRUE(bridge_handoff::WriteMailslot(name, "\xE2\x82\xAC"));
    message = receiver.Read(0);
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, std::vector<uint8_t>{0x80});
    // Bytes that are not UTF-8 (a Linux file name's own) go as they are.
    for (const std::string& bytes : {std::string("-open-odbpp:/tmp/caf\xE9.tgz"), std::string("\xC3("),
                                     std::string("-open-odbpp:/tmp/\x81.zip")}) {
        EXPECT_TRUE(bridge_handoff::WriteMailslot(name, bytes));
        message = receiver.Read(0);
        ASSERT_TRUE(message);
        EXPECT_EQ(std::string(message->begin(), message->end()), bytes);
    }
    // A lone 0xE9 at the end is not valid UTF-8, so the request goes unconverted and its raw
    // length counts: 32767 + 1 = 32768, one byte too many.
    EXPECT_FALSE(bridge_handoff::WriteMailslot(name, std::string(32767, 'a') + "\xE9")) << "the limit holds";
    EXPECT_FALSE(receiver.Read(0));
}

// Starts the program with the argument 30, so a copy of sleep ends by itself after half a minute
// if a failed assertion skips EndSleeper. Gives -1 when the spawn fails; posix_spawn reports that
// through its return value and not through errno.
pid_t StartSleeper(const std::string& program) {
    const char* argv[] = {program.c_str(), "30", nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

// Needs a pid greater than 0, which the caller asserts first: kill with -1 would signal every
// process the user may signal. The waitpid matters as much as the kill, because an unreaped child
// stays as a zombie that still occupies its pid.
void EndSleeper(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

TEST(HandoffTargetCheck, OnlyTheConfiguredExecutableRunningNowPasses) {
    mivra::test::TestEnvironment env;
    const std::string sleepProgram = "/bin/sleep";
    if (!fs::exists(sleepProgram)) GTEST_SKIP() << "no /bin/sleep to run as the target";
    // A copy is another executable; a hard link is the same file under
    // another name.
    fs::path copy = env.root() / "copy-of-sleep";
    // The copy has the same bytes as /bin/sleep but is a different file, so the check has to go by
    // file identity and not by content. Having it in the test's folder also lets the hard link
    // beside it share its file system, which hard links require.
    fs::copy_file(sleepProgram, copy);
    fs::path link = env.root() / "link-to-copy";
    fs::create_hard_link(copy, link);

    pid_t pid = StartSleeper(copy.string());
    ASSERT_GT(pid, 0);
    const uint32_t id = static_cast<uint32_t>(pid);
    {
        // Opened while the child runs and kept past its end, so that the same handle is seen to
        // pass first and to fail once the process is gone.
        bridge_handoff::ProcessHandle process = bridge_handoff::ProcessHandle::Open(id);
        ASSERT_TRUE(process.IsOpen());
        EXPECT_TRUE(bridge_handoff::IsRunningTarget(process, id, copy.string()));
        EXPECT_TRUE(bridge_handoff::IsRunningTarget(process, id, link.string())) << "same file, other name";
        EXPECT_FALSE(bridge_handoff::IsRunningTarget(process, id, sleepProgram)) << "another executable";
        EXPECT_FALSE(bridge_handoff::IsRunningTarget(process, id, (env.root() / "missing").string()));
        EXPECT_FALSE(bridge_handoff::IsRunningTarget(process, id + 1, copy.string())) << "handle of another pid";
        EXPECT_FALSE(bridge_handoff::IsRunningTarget(bridge_handoff::ProcessHandle(), id, copy.string()));

        std::string sid;
        ASSERT_TRUE(bridge_handoff::TokenUserSid(process, sid));
        // Unix users appear in the S-1-22-1 form that Samba also uses, with the user id as the
        // last part: uid 1000 gives S-1-22-1-1000.
        EXPECT_EQ(sid, "S-1-22-1-" + std::to_string(getuid()));

        EndSleeper(pid);
        EXPECT_FALSE(process.IsRunning());
        EXPECT_FALSE(bridge_handoff::IsRunningTarget(process, id, copy.string())) << "ended";
        EXPECT_FALSE(bridge_handoff::TokenUserSid(process, sid));
    }
    EXPECT_FALSE(bridge_handoff::ProcessHandle::Open(id).IsOpen()) << "a reaped process cannot be opened";
    EXPECT_FALSE(bridge_handoff::ProcessHandle::Open(0).IsOpen());
}

TEST(HandoffTargetCheck, SendWritesEvenWhenTheCheckFails) {
    mivra::test::TestEnvironment env;
    // The mailslot of this test process, whose executable is not the
    // configured one: no foreground grant, the request still goes out.
    const std::string name = "Torvane.ODBpp." + std::to_string(getpid());
    mivra::platform::MailslotServer receiver;
    ASSERT_TRUE(receiver.Create(name, 32767));
    bridge_handoff::ProcessHandle self = bridge_handoff::ProcessHandle::Open(static_cast<uint32_t>(getpid()));
    EXPECT_FALSE(bridge_handoff::IsRunningTarget(self, static_cast<uint32_t>(getpid()), "/bin/sh"));
    // The same handle and pid pass once the path is this program's own, so the refusal just above
    // is due to the path alone.
    EXPECT_TRUE(bridge_handoff::IsRunningTarget(self, static_cast<uint32_t>(getpid()),
                                                fs::read_symlink("/proc/self/exe").string()));
    // The result is that of the write. The failed check for /bin/sh does not turn it into false.
    EXPECT_TRUE(bridge_handoff::SendToRunningTarget(name, "-open-odbpp:\"/x\"", "/bin/sh"));
    auto message = receiver.Read(0);
    ASSERT_TRUE(message);
    EXPECT_EQ(std::string(message->begin(), message->end()), "-open-odbpp:\"/x\"");
    // Overflowing ids open no process, and the write finds no mailslot.
    EXPECT_FALSE(bridge_handoff::SendToRunningTarget("Torvane.ODBpp.4294967296", "x", "/bin/sh"));
}

}  // namespace handoff_transport_test

namespace handoff_transport_test {

// A bridge killed while it waited for Mivra leaves its reply slot's socket;
// the next bridge's slot clears it, and Mivra's own start clears the slots
// of killed Mivras; slots still held stay.
TEST(HandoffReplySlot, SlotsThatKilledProgramsLeftAreCleared) {
    // Set up before the fork, so that the child makes its slots in the same place where the parent
    // looks for them afterwards.
    mivra::test::TestEnvironment env;
    // A program killed while it held slots: its sockets stay, nobody reads.
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        static mivra::platform::MailslotServer reply, mivra;
        const bool made = reply.Create("Torvane.ODBpp.Reply.77", 2048) && mivra.Create("Torvane.ODBpp.77", 32767);
        // SIGKILL cannot be caught and no destructor runs, so the socket files stay behind.
        // SIGTERM is the child's way to say that a slot could not be made; the parent's check of
        // the signal then stops the test.
        raise(made ? SIGKILL : SIGTERM);
    }
    int status = 0;
    waitpid(killed, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Only the folder is wanted here; the name "x" is dropped again by parent_path.
    const fs::path slots = fs::path(mivra::platform::MailslotPath("x")).parent_path();
    ASSERT_TRUE(fs::exists(slots / "Torvane.ODBpp.Reply.77"));
    mivra::platform::MailslotServer held;
    ASSERT_TRUE(held.Create("Torvane.ODBpp.Reply.78", 2048));

    bridge_handoff::ReplySlot slot;
    ASSERT_TRUE(slot.Open());
    EXPECT_FALSE(fs::exists(slots / "Torvane.ODBpp.Reply.77"));
    EXPECT_TRUE(fs::exists(slots / "Torvane.ODBpp.Reply.78")) << "a slot held is no leftover";
    EXPECT_TRUE(fs::exists(slots / "Torvane.ODBpp.77")) << "the bridge clears reply slots only";
    // The prefix also covers the reply names, yet only one slot is removed: Reply.77 already went
    // when the reply slot opened, Reply.78 is still held, and that leaves Torvane.ODBpp.77.
    EXPECT_EQ(mivra::platform::RemoveDeadMailslots("Torvane.ODBpp."), 1);
    EXPECT_FALSE(fs::exists(slots / "Torvane.ODBpp.77"));
    EXPECT_TRUE(fs::exists(slots / slot.Name()));
}

}  // namespace handoff_transport_test
