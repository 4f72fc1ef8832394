#pragma once
// The reference programs the PDF tests read written files with (qpdf and
// poppler's pdftotext, pdffonts, pdftoppm), and the faces the writer needs.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/stencil/pdf/PdfDocument.h"
#include "tests/support/CommandRun.h"

namespace mivra::test {

inline bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null 2>&1 && echo yes").output == "yes\n";
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The file of the installed regular face of a family, or "" when
// fontconfig matches another family.
inline std::string InstalledFontFile(const std::string& family) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>((family + ":style=Regular").c_str()));
    FcPatternDel(pattern, FC_STYLE);
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::string file;
    FcChar8 *path = nullptr, *found = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        FcPatternGetString(match, FC_FAMILY, 0, &found) == FcResultMatch &&
        reinterpret_cast<const char*>(found) == family)
        file = reinterpret_cast<const char*>(path);
    if (match) FcPatternDestroy(match);
    return file;
}

// Why the installed faces cannot draw report text, or "" when they can.
inline std::string MissingReportFaces() {
    try {
        StencilReport::PdfDocument document;
        document.GlyphFor('A');
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// The texts pdftotext finds on the pages, laid out as they stand.
inline std::string PdfText(const std::string& path, const std::string& options = "-layout") {
    return RunCommand("pdftotext " + options + " '" + path + "' - 2>/dev/null").output;
}

}  // namespace mivra::test

#define MIVRA_REQUIRE_PDF_TOOLS()                                                                           \
    do {                                                                                                    \
        for (const char* tool : {"qpdf", "pdftotext", "pdffonts"})                                          \
            if (!mivra::test::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed (--test deps)"; \
    } while (0)

#define MIVRA_REQUIRE_REPORT_FACES()                                                  \
    do {                                                                              \
        const std::string missing = mivra::test::MissingReportFaces();                \
        if (!missing.empty()) GTEST_SKIP() << "no face for report text: " << missing; \
    } while (0)
