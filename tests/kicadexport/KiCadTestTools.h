#pragma once
// What the KiCad exporter tests share: the stand-in programs' paths, protoc
// as the independent encoder and decoder of KiCad API messages (from the
// .proto subset in tests/data/kicad_api), and a private ipc address.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/CommandRun.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace kicadexport_test {

inline std::string KiCadApiStandinPath() {
    return std::string(MIVRA_BINARY_DIR) + "/tests/standins/kicad_api/kicad_api_standin";
}

inline std::string KiCadCliStandinPath() {
    return std::string(MIVRA_BINARY_DIR) + "/tests/standins/kicad_cli/bin/kicad-cli";
}

inline bool ProgramAvailable(const std::string& name) {
    return mivra::test::RunCommand("command -v " + name + " >/dev/null 2>&1 && echo yes").output == "yes\n";
}

inline std::filesystem::path KiCadApiData() {
    return mivra::test::TestDataPath("kicad_api");
}

// Runs protoc on the API subset with `input` on its standard input; the
// output bytes (empty when protoc failed).
inline std::string RunProtoc(const std::string& mode, const std::string& input, const std::filesystem::path& scratch) {
    const auto in = scratch / "protoc-in";
    const auto out = scratch / "protoc-out";
    mivra::test::WriteFileBytes(in, input);
    const std::string command = "protoc -I '" + KiCadApiData().string() + "' " + mode +
                                (mode == "--decode_raw" ? "" : " kiapi_subset.proto") + " < '" + in.string() + "' > '" +
                                out.string() + "' 2>/dev/null && echo ok";
    if (mivra::test::RunCommand(command).output != "ok\n") return {};
    return mivra::test::ReadFileBytes(out);
}

inline std::string ProtocEncode(const std::string& message, const std::string& text,
                                const std::filesystem::path& scratch) {
    return RunProtoc("--encode=kiapi_subset." + message, text, scratch);
}

inline std::string ProtocDecode(const std::string& message, const std::string& bytes,
                                const std::filesystem::path& scratch) {
    return RunProtoc("--decode=kiapi_subset." + message, bytes, scratch);
}

inline std::string ProtocDecodeRaw(const std::string& bytes, const std::filesystem::path& scratch) {
    return RunProtoc("--decode_raw", bytes, scratch);
}

// A reply with status 1 that packs `inner` (already encoded), made by protoc.
inline std::string ProtocReply(const std::string& inner, const std::filesystem::path& scratch) {
    std::string literal;
    for (unsigned char c : inner) {
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        literal += octal;
    }
    return ProtocEncode(
        "ApiResponse",
        "status { status: 1 } message { type_url: \"type.googleapis.com/x\" value: \"" + literal + "\" }", scratch);
}

inline std::string IpcAddress(const std::filesystem::path& folder) {
    return "ipc://" + (folder / "kicad.sock").string();
}

}  // namespace kicadexport_test
