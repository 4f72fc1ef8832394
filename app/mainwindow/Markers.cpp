/*
 * Keeps the marker list in step with its text file and turns the visible registration pins into a
 * drill program. Edits go to the shared list behind Tacks(); adding, replacing and deleting also
 * raise a change counter, which a load or a successful save sets back to 0. SaveMarkers reads that
 * counter to decide whether the file has to be written before the list is freed. Functions that
 * redraw hold a guard object around their change, so the marks are hidden before it and shown
 * again on each way out.
 */
#include "app/mainwindow/Markers.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "app/core/DataFolders.h"
#include "app/core/FileHandles.h"
#include "app/core/IniSettings.h"
#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/TackList.h"
#include "platform/IniFile.h"

namespace {

constexpr int kPathBytes = 4096;
// Edits since the last load or successful save; any value but 0 makes SaveMarkers write the file.
int changes = 0;
std::string lastFile = kMarkerFileName;

std::string DataFile(const std::string& name) {
    char path[kPathBytes];
    return GetDataPath(path, sizeof path, name.c_str());
}

// Erases the marks for its life and draws them again at its end.
struct Redraw {
    bool on;
    explicit Redraw(bool redraw) : on(redraw) {
        if (on) HideMainTackMarks();
    }
    ~Redraw() {
        if (on) ShowMainTackMarks();
    }
};

// The highest n of a section "M<n>" the file holds (0 for none): the
// sections behind it are missing, so the count the file claims in "Items"
// never walks the reading past it.
int LastMarkerSection(const std::string& file) {
    // With a null section name the call returns the names of the sections in one string, separated
    // by null characters, which is why the loop searches for '\0' and not for a line break.
    const std::string names = mivra::platform::GetPrivateProfileText(nullptr, nullptr, "", file.c_str());
    int last = 0;
    for (size_t at = 0; at < names.size();) {
        // After the last name the search may find nothing; taking the smaller value turns that
        // into the string's end, so the loop stops there.
        const size_t end = std::min(names.find('\0', at), names.size());
        const std::string_view name(names.data() + at, end - at);
        int number = 0;
        if (name.size() > 1 && (name[0] == 'M' || name[0] == 'm')) {
            const auto [stop, error] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
            // The digits must reach the end of the name: "M12" counts as 12, while "M12a" and
            // "Main" are passed over. Starting from 0, the maximum also drops negative numbers.
            if (error == std::errc() && stop == name.data() + name.size()) last = std::max(last, number);
        }
        at = end + 1;
    }
    return last;
}

void Append(std::string& text, const char* format, double value) {
    char line[96];
    std::snprintf(line, sizeof line, format, value);
    text += line;
}

}  // namespace

int AddOrUpdateMarker(const MarkerRecord& marker, bool redraw) {
    Redraw around(redraw);
    std::vector<TackRecord>& list = Tacks().Mutable();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].x != marker.x || list[i].y != marker.y) continue;
        // The same place, colour and kind count as no change, even if size or visibility differ;
        // the caller's record is then dropped and the counter stays.
        if (list[i].colour == marker.colour && list[i].kind == marker.kind) return -1;
        list[i] = marker;
        ++changes;
        return static_cast<int>(i);
    }
    list.push_back(marker);
    ++changes;
    return static_cast<int>(list.size()) - 1;
}

bool DeleteMarker(int index, bool redraw) {
    std::vector<TackRecord>& list = Tacks().Mutable();
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    // Created after the index check, so a refused call does not make the marks flicker.
    Redraw around(redraw);
    list.erase(list.begin() + index);
    ++changes;
    return true;
}

bool SetMarkerVisible(int index, bool visible, bool redraw) {
    std::vector<TackRecord>& list = Tacks().Mutable();
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    Redraw around(redraw);
    list[index].visible = visible ? 1 : 0;
    return true;
}

void FreeMarkers() {
    Tacks().Clear();
}

int MarkerChanges() {
    return changes;
}

bool LoadMarkersFile(const std::string& name, bool redraw) {
    {
        Redraw around(redraw);
        FreeMarkers();
        const std::string file = DataFile(name);
        // The smaller count wins: Items=5 with M3 as the highest section reads three sections, and
        // Items=2 with five sections reads two.
        const int items = std::min(IniFileReadInt(file.c_str(), "global", "Items", 0), LastMarkerSection(file));
        for (int i = 1; i <= items; ++i) {
            char section[24];
            std::snprintf(section, sizeof section, "M%i", i);
            MarkerRecord m;
            m.x = IniFileReadInt(file.c_str(), section, "X", 0);
            m.y = IniFileReadInt(file.c_str(), section, "Y", 0);
            m.colour = IniFileReadInt(file.c_str(), section, "color", 0);
            const int32_t type = IniFileReadInt(file.c_str(), section, "type", -1);
            m.kind = MarkerKindOf(type);
            m.visible = IniFileReadInt(file.c_str(), section, "visible", 0);
            m.size = IniFileReadInt(file.c_str(), section, "size", -1);
            // The defaults of -1 for type and size make a section that lacks either key fail here,
            // so gaps in the numbering add no marker at the origin.
            if (type < 0 || m.size <= 0) continue;
            // Passes false because the guard above already covers the whole load; the marks are
            // drawn once at the end and not once per marker.
            AddOrUpdateMarker(m, false);
        }
    }
    lastFile = name;
    // Adding the markers has raised the counter, but the list now matches what was read, so it
    // counts as unchanged.
    changes = 0;
    return !Tacks().Empty();
}

// The whole file is built first and replaces the old one in one rename, so
// a failed or interrupted save never leaves the markers half written or
// gone.
bool SaveMarkersFile(const std::string& name) {
    const std::vector<TackRecord>& list = Tacks().Records();
    std::string text = "[global]\r\nItems=" + std::to_string(list.size()) + "\r\n";
    for (size_t i = 0; i < list.size(); ++i) {
        const MarkerRecord& m = list[i];
        char section[320];
        // Sections are numbered from 1, as LoadMarkersFile reads them: the record at index 0
        // becomes M1.
        std::snprintf(section, sizeof section,
                      "[M%zu]\r\nX=%i\r\nY=%i\r\ncolor=%i\r\ntype=%i\r\nvisible=%i\r\nsize=%i\r\n", i + 1, m.x, m.y,
                      m.colour, MarkerKindNumber(m.kind), m.visible, m.size);
        text += section;
    }
    const std::string file = DataFile(name);
    // On failure the counter keeps its value, so the edits still count as unsaved.
    if (!WriteWholeFile(file.c_str(), text.data(), static_cast<int>(text.size()))) return false;
    changes = 0;
    return true;
}

bool LoadMarkers() {
    return LoadMarkersFile(kMarkerFileName, false);
}

bool SaveMarkers(bool redraw) {
    if (Tacks().Empty()) return false;
    Redraw around(redraw);
    if (changes != 0) SaveMarkersFile(kMarkerFileName);
    FreeMarkers();
    return true;
}

std::string RegistrationPinsProgram(int& holes) {
    holes = 0;
    // G90 and G20 select absolute positions in inches, which the coordinates written below rely
    // on.
    std::string text = "G90\r\nG20\r\nT1 S40000 (* 3.1mm DRILL *)\r\n";
    Append(text, "G0 Z%.4f\r\n", 0.4);
    for (const MarkerRecord& m : Tacks().Records()) {
        if (!m.visible || m.kind != MarkerKind::kRegistrationPin) continue;
        char line[160];
        // Marker units of 0.0001 inch become inches: x = 12500 is written as X1.2500. The retract
        // height R equals the height of the first Z move, so travel between holes stays at 0.4
        // inch.
        std::snprintf(line, sizeof line, "G81 X%.4f Y%.4f Z-0.2300 R%.4f F5.0\r\n", m.x * 0.0001, m.y * 0.0001, 0.4);
        text += line;
        ++holes;
    }
    Append(text, "G0 Z%.4f\r\nG00 X0 Y0\r\nM09\r\nM05\r\nM02\r\n", 0.4);
    return text;
}

bool WriteRegistrationPinsProgram(std::string& path) {
    int holes = 0;
    const std::string text = RegistrationPinsProgram(holes);
    // Without a hole nothing is written and the caller's path keeps its old value.
    if (holes == 0) return false;
    path = DataFile(kRegPinsProgramName);
    return WriteWholeFile(path.c_str(), text.data(), static_cast<int>(text.size()));
}

double DefaultRegPinY(double deskHeightIn, double lowerMarginIn, double upperMarginIn, double centralLineOffsetIn) {
    // The sign is turned here and turned back by the subtraction below, so a positive offset
    // raises the result: height 12, margins 1 and 1 and offset 0.5 give 5 + 0.5 = 5.5.
    const double shift = -std::clamp(centralLineOffsetIn, -3.0, 3.0);
    return (deskHeightIn - lowerMarginIn - upperMarginIn) * 0.5 - shift;
}

double InchesToDisplayUnits(double inches, bool mm) {
    return mm ? inches * 25.4 : inches;
}

double InchesFromDisplayUnits(double shown, bool mm) {
    return mm ? shown * 0.03937007874015748 : shown;
}
