// mvtool pnp: the list as the reader dispatch loads it, in the tool's
// stable text form.

#include <gtest/gtest.h>

#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::RunMvtool;

}  // namespace

TEST(PnpCommand, PrintsTheListAsLoaded) {
    const auto result = RunMvtool("pnp " + PnpFile("fixed.txt"));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output,
              "reader fixed\ncomponents 3\ntop 2\nbottom 1\nunits mil\ncolumns 0x70F\n"
              "extents-in -12.345678 1.000000 -0.500000 0.750000\n"
              "note placed at 0 degrees without a rotation: line 5\n"
              "part\tR1\tT\t1.000000\t-0.500000\t90.000000\t0805\t10k 1%\n"
              "part\tU1\tB\t-12.345678\t0.750000\t180.000000\tSOIC-16-WIDE-EXTENDED\tLM324\n"
              "part\tC2\tT\t0.012000\t0.034000\t0.000000\t0603\t\n");
}

TEST(PnpCommand, MirrorsAndRefuses) {
    // Both bits: X and Y negated; the ODB++ list names its reference point.
    const auto mirrored = RunMvtool("pnp " + PnpFile("odbpp.csv") + " --mirror 3");
    ASSERT_EQ(mirrored.exitCode, 0) << mirrored.output;
    EXPECT_NE(mirrored.output.find("extents-in -1.000000 0.250000 -0.750000 0.500000\n"), std::string::npos)
        << mirrored.output;
    EXPECT_NE(mirrored.output.find("part\tR1\tT\t-1.000000\t0.500000\t90.000000\t0603\t10k\n"), std::string::npos)
        << mirrored.output;
    const auto refused = RunMvtool("pnp " + PnpFile("not-a-list.txt"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output.rfind("error ", 0), 0u) << refused.output;
    EXPECT_EQ(RunMvtool("pnp " + PnpFile("odbpp.csv") + " --mirror 4").exitCode, 1);
    // The rows a list leaves out are named; a list of none is refused with the reason.
    const auto footer = RunMvtool("pnp " + PnpFile("fixed-footer.txt"));
    EXPECT_NE(footer.output.find("\nnote 1 row gives no position (X and Y) and is no component: line 7\npart\tR1\t"),
              std::string::npos)
        << footer.output;
    EXPECT_EQ(RunMvtool("pnp " + PnpFile("no-positions.txt")).output,
              "error no row of the list gives a position (X and Y): lines 2, 3\n");
}
