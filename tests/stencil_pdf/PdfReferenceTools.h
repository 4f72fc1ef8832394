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

// fontconfig's best match for a pattern ("DejaVu Sans:style=Book"): its
// first family and its file; empty texts when there is none.
struct MatchedFont {
    std::string family;
    std::string file;
};

inline MatchedFont MatchFont(const std::string& name) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    MatchedFont font;
    FcChar8* value = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch)
        font.family = reinterpret_cast<const char*>(value);
    if (match && FcPatternGetString(match, FC_FILE, 0, &value) == FcResultMatch)
        font.file = reinterpret_cast<const char*>(value);
    if (match) FcPatternDestroy(match);
    return font;
}

// The file of the installed regular face of a family, or "" when
// fontconfig matches another family.
inline std::string InstalledFontFile(const std::string& family) {
    const MatchedFont font = MatchFont(family + ":weight=80:slant=0");
    return font.family == family ? font.file : "";
}

// The message of the std::runtime_error a call throws, "" when it throws none.
template <typename Call>
std::string ErrorOf(Call&& call) {
    try {
        call();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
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
