// The set-up profile and completion log checks: the Part's profile table and
// warning counts, with the reviewed-warning pattern judged a second time by
// grep -P.
#include <gtest/gtest.h>

#include "exporters/pads/SetupProfile.h"
#include "tests/padsexport/PadsTestSupport.h"
#include "tests/support/CommandRun.h"

namespace padsexport_test {

namespace {

// Seven option fields at values the parser accepts, one to a line, so a case can spoil one by
// cutting or adding text. The closing newline lets a layer section follow directly.
const std::string kOptions =
    ".FILETYPE ODBSETUP\n.ODBPP_VERSION 8.0\n.PACKAGE_OUTLINE \"Placement Outline\"\n.PINS_NFP_REMOVAL \"None\"\n"
    ".UNITS ENGLISH\n.VERSION \"3.0\"\n.VIAS_NFP_REMOVAL \"None\"\n";

// The lines bring their own newlines; an empty string leaves a layer with only its name, as the
// same-name case needs.
std::string Layer(const std::string& name, const std::string& lines) {
    return "..NAME \"" + name + "\"\n" + lines;
}

// Nothing closes the section, so layer text appended to this constant still belongs to it: one
// more layer on LAYER4 gives copper 1, 2, 4 and thus a gap.
const std::string kTwoLayers = ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE YES\n...MAPPEDTO LAYER1\n") +
                               Layer("Bottom", "...INCLUDE YES\n...MAPPEDTO LAYER2\n");

// Turns a refusal into its message and acceptance into "", so one table holds both kinds. The
// caller's profile is written only after a successful parse.
std::string ProfileVerdict(const std::string& text, pads_export::SetupProfile* profile = nullptr) {
    try {
        pads_export::SetupProfile parsed = pads_export::ParseOdbSetupProfile(text);
        if (profile) *profile = parsed;
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

// One warning without its line end. The four leading blanks and the upper-case C matter to the
// check; the tests below spoil them one at a time.
std::string Warning(int component) {
    return "    WARNING: Invalid property value for property \"DESCRIPTION\" of component \"C" + std::to_string(component) +
           "\". Property value cannot contain newline or delimiter or non-ASCII characters hence replacing it with a "
           "\"blank\".";
}

// Numbers the warnings from C1 and puts the extra text before the completion line, so Log(14,
// line) has a fifteenth line under test. The extra text must bring its own line end.
std::string Log(int warnings, const std::string& extra = {}) {
    std::string text = "ODB++ output\r\n";
    for (int i = 0; i < warnings; ++i) text += Warning(i + 1) + "\r\n";
    return text + extra + "Process Completed at 10:00\r\n";
}

// An approved set of warnings also writes to the bridge log, so a test calling this with review
// set needs a PadsStateScope first.
std::string LogVerdict(const std::string& text, bool review) {
    try {
        pads_export::CheckCompletionLog(text, review);
        return "";
    } catch (const std::exception& failure) {
        return failure.what();
    }
}

}  // namespace

TEST(PadsSetupProfile, ProfileTable) {
    pads_export::SetupProfile profile;
    ASSERT_EQ(ProfileVerdict(kOptions + kTwoLayers, &profile), "");
    EXPECT_EQ(profile.copperLayers, 2);
    EXPECT_EQ(profile.layerNames, (std::set<std::string>{"Bottom", "Top"}));
    // Windows line ends are harmless.
    std::string crlf = kOptions + kTwoLayers;
    // After the insertion the newline sits at at + 1, so the search resumes at at + 2; from at + 1
    // it would find the same newline for ever. "A\nB" has it at 1, becomes "A\r\nB", and the
    // search goes on from 3.
    for (size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2)) crlf.insert(at, "\r");
    EXPECT_EQ(ProfileVerdict(crlf, &profile), "");

    // An empty expected text means the profile is accepted. Copper numbers run from 1 to 128
    // without holes: 0 and 129 fail the range, while 128 alone passes it and fails as a gap. Only
    // layers between .LAYERS_TO_EXPORT and the next one-dot field count, so the disabled X and Y
    // do no harm. A layer may lack a mapping, but not its inclusion flag.
    const struct {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        {"no option fields", kTwoLayers, "Native ODB++ profile option .FILETYPE is \"\"; expected ODBSETUP. Review the board's native ODB++ setup. No handoff."},
        {"other units", kOptions.substr(0, kOptions.find(".UNITS")) + ".UNITS METRIC\n.VERSION \"3.0\"\n.VIAS_NFP_REMOVAL \"None\"\n" + kTwoLayers,
         "Native ODB++ profile option .UNITS is \"METRIC\"; expected ENGLISH. Review the board's native ODB++ setup. No handoff."},
        {"key without value", ".FILETYPE\n" + kOptions.substr(kOptions.find('\n') + 1) + kTwoLayers,
         "Native ODB++ profile option .FILETYPE is \"\"; expected ODBSETUP. Review the board's native ODB++ setup. No handoff."},
        {"duplicate field", kOptions + ".UNITS ENGLISH\n" + kTwoLayers, "Duplicate native profile field."},
        {"blank before the digits", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE YES\n...MAPPEDTO LAYER 1\n"),
         "Invalid physical copper number."},
        {"copper 0", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE YES\n...MAPPEDTO LAYER0\n"),
         "Invalid/duplicate native copper mapping."},
        {"copper 129", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE YES\n...MAPPEDTO LAYER129\n"),
         "Invalid/duplicate native copper mapping."},
        {"copper 128 alone leaves a gap", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE YES\n...MAPPEDTO LAYER128\n"),
         "Native profile has a gap in physical copper layers."},
        {"copper 1, 2, 4", kOptions + kTwoLayers + "..NAME \"In\"\n...INCLUDE YES\n...MAPPEDTO LAYER4\n",
         "Native profile has a gap in physical copper layers."},
        {"mapping before any layer", kOptions + ".LAYERS_TO_EXPORT\n...MAPPEDTO LAYER1\n",
         "Invalid/duplicate native copper mapping."},
        {"second INCLUDE YES", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE YES\n...INCLUDE YES\n...MAPPEDTO LAYER1\n"),
         "Invalid or duplicate native inclusion for layer \"Top\". No handoff."},
        {"INCLUDE MAYBE", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE MAYBE\n"),
         "Invalid or duplicate native inclusion for layer \"Top\". No handoff."},
        {"INCLUDE NO", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE NO\n"),
         "Native ODB++ profile disables layer \"Top\". Review the board's native ODB++ setup before using O++. No handoff."},
        {"inclusion before a name", kOptions + ".LAYERS_TO_EXPORT\n...INCLUDE YES\n", "Native layer inclusion has no layer name."},
        {"name without closing quote", kOptions + ".LAYERS_TO_EXPORT\n..NAME \"Top\n", "Invalid native layer name."},
        {"empty name", kOptions + ".LAYERS_TO_EXPORT\n..NAME \"\n", "Duplicate native profile layer."},
        {"same name twice", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...INCLUDE YES\n...MAPPEDTO LAYER1\n") + Layer("Top", ""),
         "Duplicate native profile layer."},
        {"layer not included", kOptions + ".LAYERS_TO_EXPORT\n" + Layer("Top", "...MAPPEDTO LAYER1\n"),
         "Native profile is missing explicit layer inclusion flags."},
        {"no stack-up", kOptions, "No reviewed native fabrication stackup in ODBSetup.eocf. Run and review native ODB++ setup first."},
        {"layers outside the section are ignored", Layer("X", "...INCLUDE NO\n") + kOptions + kTwoLayers + ".OTHER 1\n" + Layer("Y", "...INCLUDE NO\n"), ""},
        {"a layer without mapping counts by name", kOptions + kTwoLayers + "..NAME \"Silk\"\n...INCLUDE YES\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileVerdict(c.text), c.expected);
    }
}

TEST(PadsSetupProfile, PreflightLogsTheCounts) {
    mivra::test::TestEnvironment env;
    // Set before the preflight so that its log line lands below the test's own folder. Being
    // declared after env, it is destroyed first and resets the process state while that folder
    // still exists.
    PadsStateScope state(env.root() / "state");
    const fs::path file = env.root() / "ODBSetup.eocf";
    mivra::test::WriteFileBytes(file, kOptions + kTwoLayers);
    pads_export::PreflightSetupProfile(file.string());
    const std::string log = ReadText(env.root() / "state/Logs/bridge.log");
    // The search starts at the stamp's closing bracket, as the time varies, and ends with the line
    // end, so that selected=20 would not pass for selected=2.
    EXPECT_NE(log.find("] PROFILE preflight only: copper=2 selected=2\r\n"), std::string::npos) << log;
    // A profile that cannot be read is a refusal, not an empty profile.
    EXPECT_THROW(pads_export::PreflightSetupProfile((env.root() / "missing").string()), std::exception);
}

TEST(PadsSetupProfile, CompletionLogTable) {
    mivra::test::TestEnvironment env;
    PadsStateScope state(env.root() / "state");
    const std::string changed =
        "Changed warning set; this test approval covers only the reviewed ProductIntro DESCRIPTION warnings.";
    const std::string review = "Native exporter warning needs review; see native logs. No handoff.";
    EXPECT_EQ(LogVerdict(Log(0), false), "");
    EXPECT_EQ(LogVerdict(Log(0), true), "");
    // The approval covers exactly 15 warnings. Without it 15 are refused; with it 14 and 16 are
    // refused as a changed set, so fewer warnings are no better than more. A log with none passes
    // either way.
    EXPECT_EQ(LogVerdict(Log(15), false), review);
    EXPECT_EQ(LogVerdict(Log(15), true), "");
    EXPECT_EQ(LogVerdict(Log(14), true), changed);
    EXPECT_EQ(LogVerdict(Log(16), true), changed);
    EXPECT_EQ(LogVerdict("nothing done\n", false), "Native completion log is missing.");
    // The line holds both ERROR: and WARNING:, and the error decides, even with the approval
    // given.
    EXPECT_EQ(LogVerdict(Log(0, "  ERROR: x WARNING: y\r\n"), true), "Native exporter reported errors; no handoff.");
    EXPECT_EQ(LogVerdict(Log(0, "FATAL: out of memory\n"), false), "Native exporter reported errors; no handoff.");
    // Three or five blanks, or a lower-case prefix, do not match.
    for (const std::string& line : {Warning(1).substr(1), " " + Warning(1), [] {
             std::string w = Warning(1);
             // The quotes are part of the search text and of the four characters replaced, so only
             // the component's name changes.
             w.replace(w.find("\"C1\""), 4, "\"c1\"");
             return w;
         }()}) {
        // Fourteen good warnings and one near miss make 15 warning lines, yet the answer is the
        // needs-review text and not the changed-set one: a warning outside the pattern is refused
        // whatever the count.
        EXPECT_EQ(LogVerdict(Log(14, line + "\n"), true), review) << line;
    }
    const std::string log = ReadText(env.root() / "state/Logs/bridge.log");
    EXPECT_NE(log.find("WARN explicitly reviewed 15 native DESCRIPTION normalization warnings; attributes are not lossless."),
              std::string::npos);
}

// grep -P agrees with the pattern on the lines the table uses.
TEST(PadsSetupProfile, GrepAgreesWithTheWarningPattern) {
    if (mivra::test::RunCommand("command -v grep").output.empty()) GTEST_SKIP() << "grep is not installed";
    mivra::test::TestEnvironment env;
    PadsStateScope state(env.root() / "state");
    const fs::path file = env.root() / "lines.txt";
    std::string w = Warning(7);
    std::string lower = w;
    lower.replace(lower.find("\"C7\""), 4, "\"c7\"");
    // Four lines: the exact warning, then three blanks, five blanks and a lower-case prefix. Only
    // the first may match, hence the count of 1 below.
    mivra::test::WriteFileBytes(file, w + "\n" + w.substr(1) + "\n" + " " + w + "\n" + lower + "\n");
    const auto result = mivra::test::RunCommand(
        "grep -cP '^    WARNING: Invalid property value for property \"DESCRIPTION\" of component \"C[0-9]+\"\\. "
        "Property value cannot contain newline or delimiter or non-ASCII characters hence replacing it with a "
        "\"blank\"\\.$' '" + file.string() + "'");
    EXPECT_EQ(result.output, "1\n");
    // Log(14) already names C1 to C14, so C7 appears twice here and the log still passes: warnings
    // are counted by line, not by distinct component.
    EXPECT_EQ(LogVerdict(Log(14, w + "\n"), true), "");
}

}  // namespace padsexport_test
