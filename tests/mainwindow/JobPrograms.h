#pragma once
// The programs the main window would write for its job now, for tests that
// compare them before and after an operation.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/mainwindow/TFormCNC.h"
#include "app/writers/ProgramAssembly.h"

namespace mivra::test {

// Every program the export would write now, its text as written but for
// the line that gives the time it was made.
inline std::vector<std::string> JobProgramTexts(TFormCNC& w) {
    ProgramSlots slots;
    w.BuildJobPrograms(slots);
    std::vector<std::string> texts;
    for (const ProcessInfo& process : kProcesses)
        if (const std::string* text = slots.Text(process.code))
            texts.push_back(std::regex_replace(*text, std::regex(R"(\( Created [^)]*\))"), ""));
    return texts;
}

// Where two program texts part: the first line that differs, with both
// versions; empty when they are equal.
inline std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream as(a), bs(b);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool moreA = static_cast<bool>(std::getline(as, la)), moreB = static_cast<bool>(std::getline(bs, lb));
        if (!moreA && !moreB) return "";
        if (moreA != moreB || la != lb)
            return "line " + std::to_string(line) + ": \"" + (moreA ? la : "(end)") + "\" then \"" +
                   (moreB ? lb : "(end)") + "\"";
    }
}

}  // namespace mivra::test
