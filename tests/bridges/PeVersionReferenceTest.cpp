// The file versions the installers read from Windows programs (DipTrace's
// Pcb.exe, PADS's ExpeditionPE.exe) against python3-pefile, an independent
// reader of the PE format: the same version words and machine for every
// program file the tests write.

#include <gtest/gtest.h>

#include <cstdio>

#include "app/bridges/InstallerRoutines.h"
#include "tests/bridges/InstallerFixtures.h"
#include "tests/bridges/WindowsProgramFixture.h"

namespace pe_version_reference_test {

namespace fs = std::filesystem;

// Writes a small program image for each version, reads it back with GetFileVersion and with a
// Python script, and compares the two answers as text. The words are also checked against the
// numbers put into the image, so the readers cannot pass by agreeing on a wrong value.
TEST(InstallerVersions, WindowsProgramVersionsAgreeWithPefile) {
    mivra::test::TestEnvironment env;
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (installer_fixtures::RunCommand(python + " -c 'import pefile' 2>&1").code != 0)
        GTEST_SKIP() << "python3-pefile is not installed";
    struct Case {
        uint16_t a, b, c, d;
        bool machine64;
    };
    const Case cases[] = {
        {5, 3, 5, 1, true},         {5, 3, 5, 2, true},         {5, 3, 5, 1, false},
        {126, 0, 2896, 9496, true}, {65535, 0, 1, 65535, true},
    };
    for (const Case& c : cases) {
        const fs::path file = env.root() / "program.exe";
        installer_fixtures::WriteFile(file, windows_program_fixture::WindowsProgram(c.a, c.b, c.c, c.d, c.machine64));
        uint32_t high = 0, low = 0;
        ASSERT_TRUE(torvane::installer::GetFileVersion(file.string(), high, low));
        // Goes to the shell inside double quotes, so it must contain no double quote, dollar sign
        // or backquote.
        const std::string script =
            "import pefile,sys; p=pefile.PE(sys.argv[1]); f=p.VS_FIXEDFILEINFO[0]; "
            "print(f.FileVersionMS, f.FileVersionLS, hex(p.FILE_HEADER.Machine))";
        installer_fixtures::CommandRun run =
            installer_fixtures::RunCommand(python + " -c \"" + script + "\" " + installer_fixtures::Quoted(file));
        ASSERT_EQ(run.code, 0) << run.output;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%u %u %s\n", high, low, c.machine64 ? "0x8664" : "0x14c");
        EXPECT_EQ(run.output, expected) << c.a << "." << c.b << "." << c.c << "." << c.d;
        // The cast comes first because 65535 << 16 does not fit the int that a uint16_t promotes
        // to.
        EXPECT_EQ(high, uint32_t(c.a) << 16 | c.b);
        EXPECT_EQ(low, uint32_t(c.c) << 16 | c.d);
    }
}

}  // namespace pe_version_reference_test
