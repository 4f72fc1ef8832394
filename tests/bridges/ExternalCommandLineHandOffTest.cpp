/*
 * Hands over command lines one after another and reads back the single record, which each call
 * replaces.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/bridges/ExternalCommandLineHandOff.h"

namespace {

TEST(ExternalCommandLineHandOff, RecordsValidArgumentsUpToTheirLimit) {
    struct Case {
        const char* what;
        std::string arguments;
        bool recorded;
        std::string text;
    };
    // The expected 1551 bytes are 517 whole characters: a long text is cut between characters,
    // never within one.
    std::string euros;
    for (int i = 0; i < 600; ++i) euros += "\xE2\x82\xAC";  // 1,800 bytes of 3-byte characters
    const Case cases[] = {
        {"plain", "-bridge x -in \"/tmp/a.zip\"", true, "-bridge x -in \"/tmp/a.zip\""},
        {"empty", "", true, ""},
        {"long", std::string(2000, 'a'), true, std::string(kExternalCommandLineMaxBytes, 'a')},
        {"cut inside a character", euros, true, euros.substr(0, 1551 / 3 * 3)},
        {"not UTF-8", "open=\"\xff\"", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HandOffExternalCommandLine(c.arguments.c_str(), true), 0) << c.what;
        const RecordedExternalCommandLine& recorded = GetRecordedExternalCommandLine();
        EXPECT_EQ(recorded.recorded, c.recorded) << c.what;
        EXPECT_EQ(recorded.text, c.text) << c.what;
        // The flag is passed as true each time, yet stays false when the text is refused.
        EXPECT_EQ(recorded.secondInstance, c.recorded) << c.what;
    }
    // Null is not recorded, unlike the empty text above.
    EXPECT_EQ(HandOffExternalCommandLine(nullptr, false), 0);
    EXPECT_FALSE(GetRecordedExternalCommandLine().recorded);
}

}  // namespace
