#include "tests/machine/Rs274Reference.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

#include "app/machine/CanonRecord.h"
#include "app/machine/InterpreterDriver.h"
#include "tests/support/CommandRun.h"

namespace mivra::test {

namespace {

// The arguments between the brackets, as numbers where they are numbers.
std::vector<double> Arguments(const std::string& call) {
    std::vector<double> values;
    const size_t open = call.find('('), close = call.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return values;
    std::stringstream list(call.substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(list, item, ',')) values.push_back(std::strtod(item.c_str(), nullptr));
    return values;
}

// The full turns of an arc of `turns` turns from `at`: as many full circles
// less one, each ending where the arc starts, the arc's third axis going
// evenly over the sweep of all of them and the last part.
void AddFullTurns(const ReferenceMove& arc, const double at[3], int turns, std::vector<ReferenceMove>* moves) {
    // The plane's first, second and third axis, as the arc turns.
    const int first = arc.plane == 3 ? 2 : arc.plane == 2 ? 1 : 0;
    const int second = arc.plane == 3 ? 0 : arc.plane == 2 ? 2 : 1;
    const int third = 3 - first - second;
    const double end[3] = {arc.x, arc.y, arc.z}, centre[3] = {arc.cx, arc.cy, arc.cz};
    double last = std::atan2(end[second] - centre[second], end[first] - centre[first]) -
                  std::atan2(at[second] - centre[second], at[first] - centre[first]);
    if (arc.turn > 0 && last <= 0) last += 2 * std::numbers::pi;
    if (arc.turn < 0 && last >= 0) last -= 2 * std::numbers::pi;
    const double sweep = std::fabs(last) + 2 * std::numbers::pi * (turns - 1);
    for (int turn = 1; turn < turns; ++turn) {
        ReferenceMove full = arc;
        double point[3] = {at[0], at[1], at[2]};
        point[third] = at[third] + (end[third] - at[third]) * 2 * std::numbers::pi * turn / sweep;
        full.x = point[0], full.y = point[1], full.z = point[2];
        moves->push_back(full);
    }
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

std::string FindRs274() {
    // MIVRA_RS274 names another program (or a missing one, to see the skip).
    if (const char* chosen = std::getenv("MIVRA_RS274")) return access(chosen, X_OK) == 0 ? chosen : "";
    for (const char* candidate : {"/usr/bin/rs274", "/usr/local/bin/rs274"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

Rs274Output RunRs274Output(const std::string& rs274, const std::string& program, const std::string& toolTable) {
    Rs274Output output;
    std::error_code error;
    const std::string pattern = (std::filesystem::temp_directory_path(error) / "mivra-rs274-XXXXXX").string();
    std::vector<char> home(pattern.begin(), pattern.end());
    home.push_back('\0');
    if (!mkdtemp(home.data())) return output;
    // rs274 reads its program from a file in batch mode and ends at an error.
    const std::string tools = toolTable.empty() ? "" : " -t " + ShellQuote(toolTable);
    const std::string command = "HOME=" + ShellQuote(home.data()) + " timeout 120 " + ShellQuote(rs274) + tools +
                                " -g " + ShellQuote(program) + " 2>&1 </dev/null";
    const CommandResult result = RunCommand(command);
    std::filesystem::remove_all(home.data(), error);
    output.text = result.output;
    output.exitCode = result.exitCode;
    return output;
}

bool RunRs274(const std::string& rs274, const std::string& program, ReferenceRun* run, const std::string& toolTable) {
    const Rs274Output output = RunRs274Output(rs274, program, toolTable);
    // rs274 ends with 0, or 1 after an error; anything else (not run, a
    // signal, the time limit) leaves nothing to compare with.
    if (output.exitCode != 0 && output.exitCode != 1) {
        run->error = output.text;
        return false;
    }
    // Inches per program unit.  rs274 announces its own default (millimetres)
    // first; a program that selects no units is read in ours (inches).
    double unit = 1.0;
    bool defaultUnits = true;
    int plane = 1;  // 1 XY, 2 YZ, 3 XZ
    // The offsets in force, in inches (the tool length along Z only).
    double g5x[3] = {0, 0, 0}, g92[3] = {0, 0, 0}, toolLength = 0;
    // Where the last move ended, in inches on the machine.
    double ended[3] = {0, 0, 0};
    // CHANGE_TOOL names the tool table's entry, SELECT_TOOL the T number.
    int tool = 0, selected = 0;
    std::istringstream lines(output.text);
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // "<count> N<line number or dots> <call>"; anything else is a message.
        size_t at = line.find_first_not_of(' ');
        const bool numbered = at != std::string::npos && std::isdigit(static_cast<unsigned char>(line[at]));
        if (numbered) at = line.find(' ', at);
        if (numbered && at != std::string::npos) at = line.find_first_not_of(' ', at);
        const bool call = numbered && at != std::string::npos && line[at] == 'N';
        if (call) at = line.find(' ', at);
        if (call && at != std::string::npos) at = line.find_first_not_of(' ', at);
        if (!call || at == std::string::npos) {
            if (line != "executing" && !line.empty()) {
                run->refused = true;
                run->error += line + "\n";
            }
            continue;
        }
        const std::string name = line.substr(at);
        const std::vector<double> a = Arguments(name);
        auto starts = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
        if (starts("USE_LENGTH_UNITS(") && defaultUnits) {
            defaultUnits = false;
        } else if (starts("USE_LENGTH_UNITS(")) {
            unit = name.find("CANON_UNITS_MM") != std::string::npos   ? 1 / 25.4
                   : name.find("CANON_UNITS_CM") != std::string::npos ? 1 / 2.54
                                                                      : 1.0;
        } else if (starts("SELECT_PLANE(")) {
            plane = name.find("CANON_PLANE_YZ") != std::string::npos   ? 2
                    : name.find("CANON_PLANE_XZ") != std::string::npos ? 3
                                                                       : 1;
        } else if (starts("SET_G5X_OFFSET(") && a.size() >= 4) {
            // Announced in the units in force; a later unit switch keeps
            // them where they are on the machine.
            for (int i = 0; i < 3; ++i) g5x[i] = a[i + 1] * unit;
        } else if (starts("SET_G92_OFFSET(") && a.size() >= 3) {
            for (int i = 0; i < 3; ++i) g92[i] = a[i] * unit;
        } else if (starts("USE_TOOL_LENGTH_OFFSET(")) {
            // "(x y z, ...)": the Z offset in the units in force.
            std::istringstream offsets(name.substr(name.find('(') + 1));
            double x = 0, y = 0, z = 0;
            offsets >> x >> y >> z;
            toolLength = z * unit;
        } else if (starts("SELECT_TOOL(") && !a.empty()) {
            selected = static_cast<int>(a[0]);
        } else if (starts("CHANGE_TOOL(")) {
            tool = selected;
            run->toolChanges += 1;
        } else if ((starts("STRAIGHT_TRAVERSE(") || starts("STRAIGHT_FEED(") || starts("ARC_FEED(")) && a.size() >= 6) {
            double p[3];
            ReferenceMove move{};
            double c[3] = {0, 0, 0};
            if (name[0] == 'A') {
                move.kind = 'A';
                move.turn = a[4] > 0 ? 1 : -1;
                move.plane = plane;
                if (plane == 2) {
                    p[0] = a[5], p[1] = a[0], p[2] = a[1];
                    c[1] = a[2] * unit + g5x[1] + g92[1], c[2] = a[3] * unit + g5x[2] + g92[2] + toolLength;
                } else if (plane == 3) {
                    p[0] = a[1], p[1] = a[5], p[2] = a[0];
                    c[2] = a[2] * unit + g5x[2] + g92[2] + toolLength, c[0] = a[3] * unit + g5x[0] + g92[0];
                } else {
                    p[0] = a[0], p[1] = a[1], p[2] = a[5];
                    c[0] = a[2] * unit + g5x[0] + g92[0], c[1] = a[3] * unit + g5x[1] + g92[1];
                }
            } else {
                move.kind = name[9] == 'T' ? 'T' : 'F';  // STRAIGHT_T... / STRAIGHT_F...
                p[0] = a[0], p[1] = a[1], p[2] = a[2];
            }
            move.x = p[0] * unit + g5x[0] + g92[0];
            move.y = p[1] * unit + g5x[1] + g92[1];
            move.z = p[2] * unit + g5x[2] + g92[2] + toolLength;
            move.cx = c[0], move.cy = c[1], move.cz = c[2];
            move.tolerance = 0.5e-4 * unit;
            move.tool = tool;
            move.changes = run->toolChanges;
            const int turns = name[0] == 'A' ? static_cast<int>(std::lround(std::fabs(a[4]))) : 1;
            if (turns > 1) AddFullTurns(move, ended, turns, &run->moves);
            run->moves.push_back(move);
            ended[0] = move.x, ended[1] = move.y, ended[2] = move.z;
        }
    }
    return true;
}

std::vector<ReferenceMove> MovesOfRecords(const CanonRecordList* records) {
    std::vector<ReferenceMove> moves;
    for (int i = 0; records && i < records->Count(); ++i) {
        CanonRecord r;
        records->GetAt(i, &r);
        if (r.Code == CANON_STRAIGHT_RAPID)
            moves.push_back({'T', r.D0, r.D1, r.D2, 0, 0});
        else if (r.Code == CANON_STRAIGHT_FEED)
            moves.push_back({'F', r.D0, r.D1, r.D2, 0, 0});
        else if (r.Code == CANON_ARC_FEED_LINE)
            moves.push_back({'F', r.D2, r.D3, r.D4, 0, 0});
        else if (r.Code == CANON_ARC_FEED)
            moves.push_back({'A', r.D2, r.D3, r.D6, r.I1, 0});
        else if (r.Code == CANON_ARC_FEED_ZX || r.Code == CANON_ARC_FEED_YZ) {
            ReferenceMove move{'A', 0, 0, 0, r.I1, 0};
            ArcPlaneToXyz(r.Code, r.D2, r.D3, r.D6, &move.x, &move.y, &move.z);
            moves.push_back(move);
        }
    }
    return moves;
}

OwnRun RunOwnInterpreter(const std::string& program) {
    auto interpreter = std::make_unique<Interpreter>();
    ProgramRun run;
    OwnRun own;
    own.done = InterpretProgram(*interpreter, program.c_str(), &run);
    own.lastCode = run.lastCode;
    own.lineNumber = run.lineNumber;
    std::unique_ptr<CanonRecordList> records(run.records);
    own.moves = MovesOfRecords(records.get());
    return own;
}

}  // namespace mivra::test
