// mvtool update-check --url URL --key HEX --version TEXT [--hd] [--x64]
// [--ca FILE]: asks the update service once, as the update dialog's worker
// does.  The version text is read as the dialog reads it ("v1.2.3.4.VRKE");
// --key is the service's Ed25519 public key in hexadecimal, --ca a CA file
// trusted instead of the system's certificates.  Prints
//   status N, latest A.B.C.D, latest-display TEXT, download-page TEXT
// and, for a failed check (status 4), "error TEXT" and exit 1.

#include <cstdio>
#include <string>

#include "app/update/TMvUpdateChecker.h"
#include "tools/mvtool/Commands.h"

int UpdateCheckCommand(const CommandArguments& arguments, std::FILE* out) {
    std::string url, key, version, caFile;
    bool hd = false, x64 = false, haveVersion = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--hd") {
            hd = true;
        } else if (argument == "--x64") {
            x64 = true;
        } else if (argument == "--url" || argument == "--key" || argument == "--version" || argument == "--ca") {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            const std::string& value = arguments[++i];
            if (argument == "--url") url = value;
            if (argument == "--key") key = value;
            if (argument == "--ca") caFile = value;
            if (argument == "--version") {
                version = value;
                haveVersion = true;
            }
        } else {
            return CommandError(out, "unknown argument " + argument);
        }
    }
    if (!haveVersion)
        return CommandError(out, "usage: update-check --url URL --key HEX --version TEXT [--hd] [--x64] [--ca FILE]");
    int32_t major, minor, patch, build;
    if (!ParseInstalledVersion(version.c_str(), major, minor, patch, build))
        return CommandError(out, "Invalid version format");

    TMvUpdateChecker checker;
    checker.SetHdVariant(hd);
    checker.SetArchitectureX64(x64);
    checker.SetVersion(major, minor, patch, build);
    checker.SetDisplayVersion(version);
    checker.SetServiceUrl(url);
    checker.SetPublicKeyHex(key);
    checker.SetCaFile(caFile);
    checker.Run();
    checker.LatestVersion(major, minor, patch, build);
    std::fprintf(out, "status %d\nlatest %d.%d.%d.%d\nlatest-display %s\ndownload-page %s\n", checker.Status(), major,
                 minor, patch, build, checker.LatestDisplayVersion().c_str(), checker.DownloadPage().c_str());
    if (checker.Status() == kUpdateFailed) return CommandError(out, checker.ErrorText());
    return 0;
}
