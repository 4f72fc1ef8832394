#pragma once
// The constants of each build of the hand-off program.  One source builds
// CadstarExportHandoff, FusionExportHelper and OrcadExportHelper; the build
// chooses its profile through MIVRA_HANDOFF_BUILD.

#include <string>

#include "bridgecommon/Handoff.h"
#include "bridgecommon/qt/BridgeClipboard.h"

namespace bridge_handoff {

enum class BuildKind { Cadstar, Fusion, Orcad };

struct BuildProfile {
    BuildKind kind;
    const char* bridgeName;     // %BRIDGE_CAD% and -bridge:
    const char* bridgeVersion;  // %BRIDGE_VERSION%, -bridge-version: and the version block
    const char* dataFolder;     // below the local application data folder
    const char* title;          // of every message box
    bool acceptsFolder;         // a folder may be exported; the path is made absolute
    bool passesClearance;
    bool warnsOnFailedHandover;  // a warning box when the hand-over fails
    const char* clipboardRefused;
    const char* handedOverLogLine;
    const char* infoBoxText;  // followed by two line feeds and the path (or file name)
    bool infoBoxShowsFullPath;
};

inline constexpr BuildProfile kCadstarProfile{
    BuildKind::Cadstar,
    "CADSTAR",
    "0.1.1",
    "Torvane/CadstarOdbExport",
    "CADSTAR Lonvex",
    true,
    true,
    true,
    "The ODB++ path could not be published to the Clipboard.",
    "AfterExport dispatch succeeded; target import not confirmed by helper.",
    "ODB++ output is available; its path was copied to the clipboard:",
    true,
};

inline constexpr BuildProfile kFusionProfile{
    BuildKind::Fusion,
    "Fusion",
    "0.1.8",
    "FusionOdbExport",
    "Fusion Lonvex",
    false,
    true,
    true,
    "The ODB++ archive could not be published to the Clipboard.",
    "AfterExport target started.",
    "ODB++ archive created and copied to the clipboard:",
    false,
};

inline constexpr BuildProfile kOrcadProfile{
    BuildKind::Orcad,
    "OrCAD",
    "0.5.3",
    "OrcadOdbExport",
    "OrCAD Lonvex",
    false,
    false,
    false,
    "The ODB++ archive could not be published to the Clipboard.",
    "AfterExport target started.",
    "ODB++ archive created and copied to the clipboard:",
    false,
};

// The hand-off rules of a build.
inline Policy PolicyOf(const BuildProfile& profile) {
    Policy policy;
    policy.bridgeName = profile.bridgeName;
    policy.bridgeVersion = profile.bridgeVersion;
    policy.sections = SectionRule::AfterExportElseTarget;
    policy.directory = profile.acceptsFolder ? DirectoryRule::FolderItselfOrParent : DirectoryRule::ParentFolder;
    policy.passClearance = profile.passesClearance;
    policy.awaitAnswer = true;
    return policy;
}

inline ClipboardTexts ClipboardTextsOf(const BuildProfile& profile) {
    ClipboardTexts texts;
    texts.refused = profile.clipboardRefused;
    return texts;
}

}  // namespace bridge_handoff
