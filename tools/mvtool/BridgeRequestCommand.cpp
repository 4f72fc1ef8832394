// mvtool bridge-request LINE: a design-tool bridge's hand-over request as
// Mivra parses it.

#include <charconv>

#include "app/bridges/ExternalCommandLine.h"
#include "tools/mvtool/Commands.h"

// Parses the single request line and prints the resulting fields, one per line; when the parser
// marks it invalid, its own error text is reported instead.
int BridgeRequestCommand(const CommandArguments& arguments, std::FILE* out) {
    if (arguments.size() != 1) return CommandError(out, "bridge-request takes one request line");
    torvane::TExternalCommandLine request = torvane::TExternalCommandLine::Parse(arguments[0]);
    if (!request.Valid) return CommandError(out, request.Error);
    char space[32];
    // to_chars writes no terminator, so it is given 31 of the 32 bytes, which keeps room for the
    // '\0'.
    auto end = std::to_chars(space, space + sizeof space - 1, request.SpaceMm).ptr;
    *end = '\0';
    std::fprintf(out, "path %s\nspace-mm %s\nbridge %s\nbridge-version %s\n", request.InputPath.c_str(), space,
                 request.BridgeName.c_str(), request.BridgeVersion.c_str());
    return 0;
}
