// Discovery of CADSTAR installations over fixture registries and program
// files, the identity rules and the owner walks.

#include "setup/cadstar/HostDiscovery.h"
#include "tests/cadstar_setup/CadstarHostFixture.h"

namespace cadstar_setup_test {

class DiscoveryTest : public CadstarHostFixture {
protected:
    // Gives one line per installation, in the order discovery returns them: executable, version,
    // profile, source and source detail. The executable is made relative to the test root so that
    // expected texts do not depend on where that lies. If anything throws, the message is the
    // whole result and lines already gathered are dropped.
    std::string Discovered() {
        try {
            std::string text;
            for (const cadstar::HostInstance& instance : cadstar::DiscoverInstances())
                text += fs::relative(instance.Executable, Root()).string() + "|" + instance.Version + "|" +
                        instance.Profile + "|" + instance.Source + "|" + instance.SourceDetail + "\n";
            return text;
        } catch (const std::exception& error) {
            return error.what();
        }
    }
};

TEST_F(DiscoveryTest, RegistrationAndUninstallEntries) {
    EXPECT_EQ(Discovered(), "Cannot open required registry branch");
    const fs::path com = Root() / "C21" / "Programs" / "desedit.exe";
    ASSERT_TRUE(MakeDesedit(com, "2021.0.0.0"));
    // A quoted path with a switch after it is not a program path.
    RegisterCom("\"" + com.string() + "\" /Automation");
    EXPECT_EQ(Discovered(), "Unverified CADSTAR COM executable");
    RegisterCom("\"" + com.string() + "\"");
    EXPECT_EQ(Discovered(), "Cannot open required registry branch") << "the user never started it";
    // Creates the registry branch for version 2021.0. Until it exists, a correctly registered
    // program still ends in the error above.
    MakeProfile(com, "2021.0");
    const std::string comLine = "C21/Programs/desedit.exe|2021.0.0.0|Software\\Zuken\\Cadstar\\2021.0\\ToolsOnMenu|"
                                "CADSTAR COM|LocalServer32\n";
    EXPECT_EQ(Discovered(), comLine);

    // The same file through an uninstall entry: one installation, the COM one.
    AddUninstall(RegistryView::Registry32, "A", "CADSTAR 2021.0", (Root() / "C21").string());
    // Both records lead to one executable, which is listed once and keeps the automation server as
    // its source.
    EXPECT_EQ(Discovered(), comLine);
    // Entries that do not match or lead nowhere are passed over.
    AddUninstall(RegistryView::Registry64, "B", "Zuken CADSTAR 2024.1", (Root() / "C24").string());
    // A relative location and, in the next entry, a folder that does not exist are skipped without
    // an error.
    AddUninstall(RegistryView::Registry64, "C", "CADSTAR 2024.1", "relative/path");
    AddUninstall(RegistryView::Registry64, "D", "CADSTAR Express 2022.0", (Root() / "missing").string());
    EXPECT_EQ(Discovered(), comLine);
    // An Express installation.
    ASSERT_TRUE(MakeDesedit(Root() / "C24" / "Programs" / "desedit.exe", "2024.1.0.0"));
    // Entry B points at this same folder, which now holds a program, yet the expected source is E:
    // a display name starting with "Zuken" does not match.
    AddUninstall(RegistryView::Registry64, "E", "CADSTAR Express 2024.1", (Root() / "C24").string());
    MakeProfile(Root() / "C24" / "Programs" / "desedit.exe", "2024.1");
    EXPECT_EQ(Discovered(), comLine + "C24/Programs/desedit.exe|2024.1.0.0|Software\\Zuken\\Cadstar\\2024.1\\ToolsOnMenu|"
                                      "CADSTAR Express 2024.1|Uninstall\\E\n");
    // A record whose version is not the program's.
    AddUninstall(RegistryView::Registry64, "F", "CADSTAR 2024.2", (Root() / "C24").string());
    // Entry F says 2024.2 while the program in that folder says 2024.1.0.0. Unlike the entries
    // passed over earlier, this contradiction fails the whole discovery, including the two good
    // installations.
    EXPECT_EQ(Discovered(), "Installation record and executable version disagree");
}

TEST_F(DiscoveryTest, VersionScopeAndIdentity) {
    struct Case {
        std::string version, product, result;
    };
    // The accepted rows run from 16.0 to 2025.9, with 15 and 2026 refused on either side. The
    // version must be four numbers separated by dots, and the first two name the profile:
    // 2025.9.9.9 gives 2025.9. The product name may differ in case but must match as a whole, so
    // "CADSTAR 2021" fails.
    const Case cases[] = {
        {"15.0.0.0", "CADSTAR", "CADSTAR version outside verified discovery scope"},
        {"16.0.0.0", "CADSTAR", "Software\\Zuken\\Cadstar\\16.0\\ToolsOnMenu"},
        {"2025.9.9.9", "Cadstar", "Software\\Zuken\\Cadstar\\2025.9\\ToolsOnMenu"},
        {"2026.0.0.0", "CADSTAR", "CADSTAR version outside verified discovery scope"},
        {"18.0.1", "CADSTAR", "Unknown CADSTAR version metadata"},
        {"18, 0, 1, 0", "CADSTAR", "Unknown CADSTAR version metadata"},
        {"2021.0.0.0", "CADSTAR 2021", "Not a classic CADSTAR executable"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own numbered folder, so no program file or resource library from an
        // earlier case is reused.
        const fs::path exe = Root() / std::to_string(++n) / "desedit.exe";
        ASSERT_TRUE(MakeDesedit(exe, c.version, c.product));
        std::string version;
        // ErrorOf answers "passed" when nothing was thrown. In that case the returned profile
        // path, assigned after the call has finished, is what version holds and what is compared;
        // otherwise a second call fetches the error text.
        EXPECT_EQ(ErrorOf([&] { version = cadstar::IdentifyExecutable(exe.string(), version); }) == "passed"
                      ? version
                      : ErrorOf([&] { cadstar::IdentifyExecutable(exe.string(), version); }),
                  c.result)
            << c.version;
    }
}

TEST_F(DiscoveryTest, OwnerCountsFollowTheValueNameRules) {
    const std::string a = "Software\\Zuken\\Cadstar\\2021.0\\ToolsOnMenu";
    const std::string b = "Software\\Zuken\\Cadstar\\2024.1\\ToolsOnMenu";
    Set(a, u"Item3User", cadstar::MakeString("/x/y/build/Release/cadstarodbexport"));
    Set(a, u"Item03User", cadstar::MakeString("/x/CadstarOdbExport"));
    Set(a, u"Item4User", cadstar::MakeString("/x/other"));
    Set(b, u"Item1User", cadstar::MakeString("/p/build/Release/CadstarOdbExport"));
    // Profile b holds a single value, so a total of two means that just one of the three values
    // under a counts as an owner.
    EXPECT_EQ(cadstar::CountBridgeOwners(), 2);
    const cadstar::ValueSnapshot others = cadstar::OtherProfileOwners(a);
    ASSERT_EQ(others.size(), 1u);
    // The key is the full profile path plus the value name, so equal item numbers in different
    // profiles cannot collide.
    EXPECT_EQ(cadstar::ToUtf8(others.begin()->first), b + "\\Item1User");
    // A number where a path string belongs is not skipped as a non-owner; it makes the whole count
    // throw.
    Set(b, u"Item2User", cadstar::MakeNumber(1));
    EXPECT_EQ(ErrorOf([] { cadstar::CountBridgeOwners(); }), "Unexpected registry string type/length");
}

}  // namespace cadstar_setup_test
