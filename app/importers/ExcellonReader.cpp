// The Excellon drill-file reader: the reading members of TDrill.  A header
// pass takes the format and the tool definitions up to '%' or the first
// coordinate line; a body pass stores holes and slots until an end line.
// An "M48" in the body opens a further header block, which '%' closes.
// Rout mode (G00 to a point, M15 down, G01 cuts, M16/M17 up, G05 back to
// drilling) stores each straight cut made down as a slot; circular cuts
// (G02/G03) are counted as not read.  Numbers are converted without the
// user's locale.

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "app/core/AsciiText.h"
#include "app/core/DebugLog.h"
#include "app/core/Length.h"
#include "app/core/Tarray.h"
#include "app/core/Utf8Files.h"
#include "app/core/Utf8Text.h"
#include "app/importers/ExcellonText.h"
#include "app/writers/DrillData.h"

namespace {

constexpr int kMaxToolNumber = 999;
// Size of the read buffer inside the parser, 65,536 bytes.
constexpr int kFileChunk = 1 << 16;
std::atomic<int> holeLimit{TDrill::kMaxHoles};

}  // namespace

// One read of an open drill or tool-description file: the line buffer,
// its cursor, and the state of the two passes.
struct ExcellonParser {
    TDrill& drill;
    std::FILE* file;
    char chunk[kFileChunk];
    // The unread bytes run from chunkPos up to chunkUsed; equal values mean that the chunk is used
    // up and GetByte has to refill it.
    size_t chunkUsed = 0, chunkPos = 0;
    bool fileEnded = false;

    char line[TDrill::kLineBytes];
    int length = 0;
    int cursor = 0;

    bool lenient = false;
    bool unfinished = true;
    // Running sum per axis of the incremental coordinates, in inches and not mirrored. Axis
    // mirrors the value on the way out, so the sum itself keeps the file's direction.
    double incremental[2] = {0.0, 0.0};
    // Where the tool stands, in inches and already mirrored, with the file's sign for Y. A line
    // that names one axis takes the other from here.
    double position[2] = {0.0, 0.0};
    DrillToolEntry current{};
    bool haveHole = false;
    int holeCount = 0;

    ExcellonParser(TDrill& d, std::FILE* f) : drill(d), file(f) {}

    // Returns the byte as 0 to 255, so a 0xFF byte in the file is not mistaken for EOF. Once fread
    // has delivered nothing, fileEnded keeps later calls at EOF.
    int GetByte() {
        if (chunkPos == chunkUsed) {
            if (fileEnded) return EOF;
            chunkUsed = std::fread(chunk, 1, sizeof chunk, file);
            chunkPos = 0;
            if (chunkUsed == 0) {
                fileEnded = true;
                return EOF;
            }
        }
        return static_cast<unsigned char>(chunk[chunkPos++]);
    }

    // The next line into `line`; false at the end of the file (an empty line
    // inside the file is an ordinary line).  A line of kLineLimit characters
    // ends the file.
    bool ReadLine(bool stripBlanks) {
        length = 0;
        cursor = 0;
        int c;
        bool any = false;
        while ((c = GetByte()) != EOF) {
            any = true;
            if (c == '\n') {
                ++drill.LineCount;
                line[length] = 0;
                return true;
            }
            if (c == '\r') continue;
            // With blanks dropped, "T01 C0.8" and "T01C0.8" parse alike. The tool report is read
            // with its blanks, because the phrases looked for contain them.
            if (stripBlanks && (c == ' ' || c == '\t')) continue;
            line[length++] = static_cast<char>(c);
            if (length >= TDrill::kLineLimit) {
                DebugPrintf("data block exceeded limit. Probably not a Drill file\n");
                length = 0;
                line[0] = 0;
                fileEnded = true;
                // GetByte looks at fileEnded once the chunk is used up, so the buffered rest has
                // to be dropped too; otherwise the next call would go on in the middle of the long
                // line.
                chunkPos = chunkUsed;
                return false;
            }
        }
        line[length] = 0;
        return any && length > 0;
    }

    char NextChar() {
        if (cursor >= length) return 0;
        return line[cursor++];
    }
    char Peek(int ahead = 0) const { return cursor + ahead < length ? line[cursor + ahead] : 0; }

    // Consumes the whole run of digits, signs and points, up to 35 characters, even where the
    // value comes from its start alone: "1.2.3" gives 1.2 with the cursor behind the 3. No number
    // gives 0 and leaves the cursor in place.
    double ReadNumber() {
        char text[36];
        int n = 0;
        while (n < 35 && cursor < length) {
            const char c = line[cursor];
            if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) break;
            text[n++] = c;
            ++cursor;
        }
        return ParseLeadingDouble(std::string_view(text, static_cast<size_t>(n)));
    }

    int32_t ReadInt() { return TruncateToInt(ReadNumber()); }

    long long ReadDigits() {
        long long value = 0;
        int n = 0;
        while (n < 28 && cursor < length && line[cursor] >= '0' && line[cursor] <= '9') {
            // Further digits are dropped once the value reaches 10^17: the last step taken starts
            // below that and ends below 10^18, which a long long holds.
            if (value < 100000000000000000LL) value = value * 10 + (line[cursor] - '0');
            ++cursor;
            ++n;
        }
        return value;
    }

    // The cursor stands behind the axis letter.
    double ReadCoordinate(int axis, bool absolute) {
        const int integerDigits = axis == 0 ? drill.IntegerDigitsX : drill.IntegerDigitsY;
        const int decimalDigits = axis == 0 ? drill.DecimalDigitsX : drill.DecimalDigitsY;
        const int total = integerDigits + decimalDigits;
        double sign = 1.0;
        if (Peek() == '-') {
            sign = -1.0;
            ++cursor;
        } else if (Peek() == '+') {
            ++cursor;
        }
        char text[32];
        int i = 0;
        bool point = false, tooLong = false;
        while (i < 28 && cursor < length) {
            const char c = line[cursor];
            if (!((c >= '0' && c <= '9') || c == '.')) break;
            if (c == '.') point = true;
            text[i++] = c;
            if (!point) {
                drill.LongestIntegerPart = std::max(drill.LongestIntegerPart, i);
                // The cursor is still on the digit just copied, so this looks one and two
                // characters further: a point there shows a plain decimal number, to which the
                // digit count does not apply. Without one, the seventh digit of "1234567" in a 2.4
                // format is one too many.
                if (i > total && Peek(1) != '.' && Peek(2) != '.') {
                    tooLong = true;
                    if (!lenient) break;  // the cursor stays on this digit
                }
            }
            ++cursor;
        }
        // The lenient read has gone on past the surplus digits, so the caller can read the next
        // axis; the value itself is given up as 0.
        if (tooLong && lenient) return 0.0;
        double value;
        if (point) {
            value = ParseLeadingDouble(std::string_view(text, static_cast<size_t>(i)));
        } else {
            char field[40];
            std::memset(field, '0', 31);
            // In a 2.4 format "15000" with 'L' is shifted by 6 - 5 = 1 to "015000", which is 1.5;
            // otherwise it is laid at the left as "150000", which is 15. The zeros put in field
            // beforehand fill the gaps.
            if (drill.ZeroMode == 'L') {
                const int offset = total - i;
                if (offset < 0) return 0.0;
                std::memcpy(field + offset, text, static_cast<size_t>(i));
            } else {
                std::memcpy(field, text, static_cast<size_t>(i));
            }
            // integer digits, the point, then the decimal digits.
            char number[40];
            std::memcpy(number, field, static_cast<size_t>(integerDigits));
            number[integerDigits] = '.';
            std::memcpy(number + integerDigits + 1, field + integerDigits, static_cast<size_t>(decimalDigits));
            value = ParseLeadingDouble(std::string_view(number, static_cast<size_t>(total + 1)));
        }
        value *= sign;
        if (!drill.Inches) value *= Length::kInchPerMm;
        if (absolute) return value;
        incremental[axis] += value;
        return incremental[axis];
    }

    bool Starts(const char* text) const { return std::strncmp(line, text, std::strlen(text)) == 0; }

    // "INCH"/"METRIC" followed by ",LZ" or ",TZ" and a zero pattern such as
    // ",000.000" (integer digits before the point, decimal digits after it).
    void ReadUnitLine(int skip) {
        cursor = skip;
        while (cursor < length) {
            while (Peek() == ',') ++cursor;
            const int start = cursor;
            while (cursor < length && line[cursor] != ',') ++cursor;
            // LZ says that leading zeros are written, which leaves the trailing ones omitted,
            // hence 'T'; TZ is the reverse.
            const std::string_view field(line + start, static_cast<size_t>(cursor - start));
            if (field.starts_with("LZ"))
                drill.ZeroMode = 'T';
            else if (field.starts_with("TZ"))
                drill.ZeroMode = 'L';
            else
                ReadZeroPattern(field);
        }
    }

    void ReadZeroPattern(std::string_view field) {
        // "000.000" has its point at 3 and so gives a 3.3 format; "0000.00" gives 4.2. A second
        // point or another character leaves the format as it was.
        const size_t point = field.find('.');
        if (point == std::string_view::npos || field.find_first_not_of("0.") != std::string_view::npos ||
            field.find('.', point + 1) != std::string_view::npos)
            return;
        const int integer = static_cast<int>(point), decimal = static_cast<int>(field.size() - point - 1);
        if (integer + decimal == 0 || integer > ExcellonFormat::kMaxIntegerDigits ||
            decimal > ExcellonFormat::kMaxDecimalDigits)
            return;
        drill.IntegerDigitsX = drill.IntegerDigitsY = integer;
        drill.DecimalDigitsX = drill.DecimalDigitsY = decimal;
        drill.DigitsFromHeader = true;
    }

    DrillToolEntry NewEntry(double diameter, int32_t number) const {
        DrillToolEntry entry{};
        entry.HoleDiameter = diameter;
        entry.ToolIndex = number;
        std::memcpy(entry.Name, line, static_cast<size_t>(std::min(length, 127)));
        return entry;
    }

    void PutTool(const DrillToolEntry& entry) {
        unsigned char bytes[kDrillToolEntrySize];
        StoreDrillToolEntry(entry, bytes);
        // Tool n is stored at position n + 1, which FindTool has to match; the sum is formed in 64
        // bits so that it cannot overflow.
        drill.tools_->Put(bytes, static_cast<uint64_t>(int64_t(entry.ToolIndex) + 1));
    }

    bool FindTool(int32_t number, DrillToolEntry& entry) const {
        unsigned char bytes[kDrillToolEntrySize];
        if (!drill.tools_->Get(bytes, static_cast<uint64_t>(int64_t(number) + 1))) return false;
        entry = LoadDrillToolEntry(bytes);
        return true;
    }

    // Header line by line; false when the header never ended properly.
    bool HeaderPass(bool& handOver) {
        handOver = false;
        while (ReadLine(true)) {
            const bool isFirstLine = drill.LineCount <= 1 && firstLine;
            firstLine = false;
            const char first = line[0];
            if (!commandSeen && first != ';' && first != 0) {
                commandSeen = true;
                drill.OpensWithHeader = Starts("M48");
            }
            if (first == 'G') {
                cursor = 1;
                switch (ReadInt()) {
                    case 70:
                        drill.Inches = 1;
                        break;
                    case 71:
                        drill.Inches = 0;
                        break;
                    case 90:
                        drill.Absolute = 1;
                        break;
                    case 91:
                        drill.Absolute = 0;
                        break;
                    default:
                        break;
                }
            } else if (Starts("INCH")) {
                ReadUnitLine(4);
                drill.Inches = 1;
            } else if (Starts("METRIC")) {
                // METRIC has to be tested ahead of the 'M' branch, where it would be read as an M
                // code without a number.
                ReadUnitLine(6);
                drill.Inches = 0;
            } else if (first == 'T') {
                cursor = 1;
                const int32_t n = ReadInt();
                // Recorded even for a tool without a diameter here, so that Parse can look up its
                // entry in the table as the current tool.
                lastTool = n;
                if (n == 0) continue;
                if (n < 0 || n > kMaxToolNumber) return false;
                double diameter = 0.0;
                // Passes over other letter and number pairs until C: in "T1F200S65C0.0394" F and S
                // are skipped with their numbers and 0.0394 is the diameter.
                for (char c = NextChar(); c; c = NextChar()) {
                    if (c == 'C') {
                        diameter = ReadNumber();
                        break;
                    }
                    ReadNumber();
                }
                if (diameter > 0) {
                    // Uses the unit known at this line, so a unit line has to come before the
                    // tools it applies to; 1.0 mm is stored as about 0.0394.
                    if (!drill.Inches) diameter *= Length::kInchPerMm;
                    DrillToolEntry existing;
                    // The first definition wins. Parse does not clear the tool table, so a
                    // diameter already loaded by ReadToolFile is kept over the one in the drill
                    // file.
                    if (!FindTool(n, existing)) {
                        current = NewEntry(diameter, n);
                        PutTool(current);
                    }
                }
            } else if (first == 'M') {
                cursor = 1;
                switch (ReadInt()) {
                    case 72:
                        drill.Inches = 1;
                        break;
                    case 71:
                        drill.Inches = 0;
                        break;
                    default:
                        break;
                }
            } else if (first == '%') {
                if (!isFirstLine) return true;
            } else if (first == 'X' || first == 'Y') {
                // The coordinate line is already in the buffer; handOver makes the caller parse it
                // before reading another, or the first hole would be lost.
                handOver = true;
                return true;
            }
        }
        return false;
    }

    bool StoreHole(double startX, double startY, double endX, double endY) {
        if (holeCount >= holeLimit.load(std::memory_order_relaxed)) {
            drill.HoleLimitReached = true;
            return false;
        }
        const double r = current.HoleDiameter / 2;
        // The extents were reset to 0, so the first hole replaces them; folding it in would draw
        // the origin into the box.
        if (!haveHole) {
            drill.MinX = endX - r;
            drill.MaxX = endX + r;
            drill.MinY = endY - r;
            drill.MaxY = endY + r;
            drill.CentreMinX = drill.CentreMaxX = endX;
            drill.CentreMinY = drill.CentreMaxY = endY;
            haveHole = true;
        } else {
            drill.MinX = std::min(drill.MinX, endX - r);
            drill.MaxX = std::max(drill.MaxX, endX + r);
            drill.MinY = std::min(drill.MinY, endY - r);
            drill.MaxY = std::max(drill.MaxY, endY + r);
            drill.CentreMinX = std::min(drill.CentreMinX, endX);
            drill.CentreMaxX = std::max(drill.CentreMaxX, endX);
            drill.CentreMinY = std::min(drill.CentreMinY, endY);
            drill.CentreMaxY = std::max(drill.CentreMaxY, endY);
        }
        DrillHole hole{};
        hole.Diameter = current.HoleDiameter;
        hole.ToolIndex = current.ToolIndex;
        hole.X = startX;
        // Holes are stored with Y negated, while the extents above keep the file's sign; code that
        // uses both has to allow for that.
        hole.Y = -startY;
        hole.EndX = endX;
        hole.EndY = -endY;
        hole.Slot = (startX != endX || startY != endY) ? 1 : 0;
        ++holeCount;
        // Holes are numbered from 1, hence the increment before Put. A failed Put stops the read
        // as the limit does, but without setting HoleLimitReached.
        return drill.holes_->Put(&hole, static_cast<uint64_t>(holeCount)) != 0;
    }

    double Axis(int axis, bool absolute) {
        const double value = ReadCoordinate(axis, absolute);
        const bool mirrored = axis == 0 ? drill.MirrorX : drill.MirrorY;
        return mirrored ? -value : value;
    }

    // 'T' in the body; false stops the read.
    bool BodyTool() {
        cursor = 1;
        const int32_t n = ReadInt();
        if (n == 0) return true;
        if (n < 0 || n > kMaxToolNumber) return false;
        if (FindTool(n, current)) return true;
        double diameter = 0.0;
        if (Peek() == 'C') {
            ++cursor;
            diameter = ReadNumber();
        } else if (!lenient) {
            return false;
        }
        // Without a usable diameter the lenient read makes one up from the number, so that the
        // tools stay distinct: T5 gets 6 * 0.00001 = 0.00006.
        if (lenient && !(diameter > 0)) diameter = (n + 1) * 0.00001;
        if (!(diameter > 0)) return false;
        if (!drill.Inches) diameter *= Length::kInchPerMm;
        current = NewEntry(diameter, n);
        PutTool(current);
        return true;
    }

    // 'R' in the body; false when the hole limit stops the read.
    bool BodyRepeat() {
        cursor = 1;
        const double counted = ReadNumber();
        // Counts outside this range make the line do nothing; "R0.5" passes here and is dropped
        // two lines down, since it truncates to 0.
        if (!(counted > 0 && counted < 10000)) return true;
        const int count = static_cast<int>(counted);
        if (count <= 0) return true;
        // The steps are read as absolute even in incremental mode, so that they do not enter the
        // incremental sums. After a hole at X 1.0, "R3X0.1" stores holes at 1.1, 1.2 and 1.3.
        double delta[2] = {0.0, 0.0};
        for (char c = NextChar(); c == 'X' || c == 'Y'; c = NextChar())
            delta[c == 'X' ? 0 : 1] = Axis(c == 'X' ? 0 : 1, true);
        if (std::fabs(delta[0]) + std::fabs(delta[1]) <= 0) return true;
        for (int k = 0; k < count; ++k) {
            position[0] += delta[0];
            position[1] += delta[1];
            if (!StoreHole(position[0], position[1], position[0], position[1])) return false;
        }
        return true;
    }

    // A coordinate line; false when the hole limit stops the read.  ended is
    // set when the line closes with "M30" or "M00".
    bool BodyCoordinates(bool& ended) {
        cursor = 0;
        bool slot = false;
        double start[2] = {position[0], position[1]};
        for (;;) {
            const char c = NextChar();
            if (c == 'X') {
                position[0] = Axis(0, drill.Absolute != 0);
            } else if (c == 'Y') {
                position[1] = Axis(1, drill.Absolute != 0);
            } else if (c == 'G') {
                // What was read before G85 is the slot's start and what follows is its end:
                // "X1.0Y1.0G85X2.0" runs from (1,1) to (2,1), Y being carried over.
                if (ReadDigits() == 85) {
                    slot = true;
                    start[0] = position[0];
                    start[1] = position[1];
                }
            } else {
                if (c == 'M') {
                    const std::string_view rest(line + cursor, static_cast<size_t>(length - cursor));
                    ended = rest == "30" || rest == "00";
                }
                break;
            }
        }
        if (!slot) {
            start[0] = position[0];
            start[1] = position[1];
        }
        return StoreHole(start[0], start[1], position[0], position[1]);
    }

    // Rout mode: a move to the point the line names from the cursor on, in
    // the current motion; a straight move with the tool down is stored as a
    // slot.  False when the hole limit stops the read.
    bool RouteMove() {
        double target[2] = {position[0], position[1]};
        for (char c = NextChar(); c; c = NextChar()) {
            if (c == 'X' || c == 'Y') {
                const int axis = c == 'X' ? 0 : 1;
                target[axis] = Axis(axis, drill.Absolute != 0);
            } else if (c == 'G' || c == 'I' || c == 'J' || c == 'A') {
                // Reads past the number of a word that does not change the end point, so that an X
                // or Y behind it is still found.
                ReadNumber();
            } else {
                break;
            }
        }
        const bool moved = target[0] != position[0] || target[1] != position[1];
        const double start[2] = {position[0], position[1]};
        // The position follows moves with the tool up and unread arcs as well, because the next
        // cut has to start where they ended.
        position[0] = target[0];
        position[1] = target[1];
        if (!toolDown || !moved) return true;
        if (routeMotion == 2 || routeMotion == 3) {
            ++drill.UnreadRoutes;
            return true;
        }
        if (routeMotion != 1) return true;
        ++drill.RoutedSlots;
        return StoreHole(start[0], start[1], target[0], target[1]);
    }

    // A 'G' line of the body: G00 to G03 enter rout mode and move, G05
    // returns to drilling; other codes are passed over.
    bool BodyG() {
        cursor = 1;
        const long long code = ReadDigits();
        if (code == 5) {
            // G05 also lifts the tool, so after a return to rout mode a new M15 is needed before
            // cuts are stored.
            routing = toolDown = false;
            return true;
        }
        if (code > 3) return true;
        routing = true;
        // The motion stays in force for the X and Y lines that follow without a G code, until
        // another G00 to G03.
        routeMotion = static_cast<int>(code);
        return RouteMove();
    }

    // Resets the results of an earlier read but keeps the format, unit and zero settings, which
    // act as defaults until header lines change them.
    bool Parse(bool isLenient) {
        lenient = isLenient;
        drill.MinX = drill.MaxX = drill.MinY = drill.MaxY = 0.0;
        drill.CentreMinX = drill.CentreMaxX = drill.CentreMinY = drill.CentreMaxY = 0.0;
        drill.LineCount = 0;
        drill.LongestIntegerPart = -1;
        drill.HoleLimitReached = false;
        drill.DigitsFromHeader = false;
        drill.OpensWithHeader = false;
        commandSeen = false;
        drill.RoutedSlots = drill.UnreadRoutes = 0;
        unfinished = true;
        lastTool = -1;
        bool handOver = false;
        if (!HeaderPass(handOver)) return false;
        // The last tool named in the header is current when the body starts, so holes ahead of the
        // first 'T' line have a diameter if that tool is known.
        if (lastTool >= 0) FindTool(lastTool, current);
        position[0] = position[1] = 0.0;
        holeCount = 0;
        haveHole = false;
        drill.holes_->Clear();
        // True when the header pass left a coordinate line in the buffer; the first round then
        // skips ReadLine, which would overwrite it. A further header block in the loop sets it in
        // the same way.
        bool first = handOver;
        while (first || ReadLine(true)) {
            first = false;
            const char c = line[0];
            if (c == 'T') {
                if (!BodyTool()) return false;
            } else if (c == 'R') {
                if (!BodyRepeat()) return false;
            } else if ((c == 'X' || c == 'Y') && routing) {
                cursor = 0;
                if (!RouteMove()) return false;
            } else if (c == 'X' || c == 'Y') {
                bool ended = false;
                if (!BodyCoordinates(ended)) return false;
                if (ended) return true;
            } else if (c == 'G') {
                if (!BodyG()) return false;
            } else if (Starts("M15")) {
                toolDown = true;
            } else if (Starts("M16") || Starts("M17")) {
                toolDown = false;
            } else if (Starts("M48")) {
                // A further header block: its tools and format lines count.
                if (!HeaderPass(first)) return false;
            } else if (Starts("M30") || Starts("M00") || c == '%') {
                return true;
            }
        }
        // The file ran out without an end line: the read counts as failed, though the holes stored
        // so far stay in the table.
        return false;
    }

    bool routing = false;
    bool toolDown = false;
    int routeMotion = 0;

    int32_t lastTool = -1;
    bool firstLine = true;
    bool commandSeen = false;  // a line that is no comment and not empty

    // ---- tool-description report ----
    bool LineContains(const char* text) const { return FindTextEnd(line, text, false) >= 0; }

    // Goes through the report in three stages: the setup heading, the format line, the tool lines.
    // Tool lines ahead of the format line are skipped, since their unit is not known yet. True
    // when at least one tool was stored.
    bool ReadReport() {
        bool inSetup = false, haveFormat = false, anyTool = false;
        while (ReadLine(false)) {
            if (!inSetup) {
                inSetup = LineContains("NC Drill Setup");
                continue;
            }
            if (!haveFormat) {
                if (LineContains("Format:")) {
                    ReadReportFormat();
                    haveFormat = true;
                }
                continue;
            }
            if (length < 2 || line[0] != 'T' || line[1] < '0' || line[1] > '9') continue;
            cursor = 1;
            const int32_t n = ReadInt();
            if (n < 0 || n > kMaxToolNumber) continue;
            while (Peek() == ' ' || Peek() == '\t') ++cursor;
            double diameter = ReadNumber();
            if (!(diameter > 0)) continue;
            if (drill.Inches) {
                // "th" or a value above 10 is taken as thousandths of an inch: 32th becomes 0.032,
                // and 39.37 becomes 0.03937.
                if ((Peek() == 't' && Peek(1) == 'h') || diameter > 10) diameter *= 0.001;
            } else {
                diameter *= Length::kInchPerMm;
            }
            PutTool(NewEntry(diameter, n));
            anyTool = true;
        }
        return anyTool;
    }

    void ReadReportFormat() {
        if (LineContains("imperial") || LineContains("INCH")) drill.Inches = 1;
        if (LineContains("metric")) drill.Inches = 0;
        if (LineContains("absolute")) drill.Absolute = 1;
        if (LineContains("increm")) drill.Absolute = 0;
        if (LineContains("no zero") || LineContains("nozero")) drill.ZeroMode = 0;
        if (LineContains("leading")) drill.ZeroMode = 'T';
        if (LineContains("trailing")) drill.ZeroMode = 'L';
        for (int i = 1; i <= 5; ++i) {
            for (int j = 0; j <= 6; ++j) {
                // Formats of three digits or fewer are not tried. The rest go from 1.3 to 5.6 in
                // order, and the first one found in the line sets both axes: "2.4" ends the search
                // at i = 2, j = 4.
                if (i + j <= 3) continue;
                char text[8] = {static_cast<char>('0' + i), '.', static_cast<char>('0' + j), 0};
                if (std::string_view(line, length).find(text) != std::string_view::npos) {
                    drill.IntegerDigitsX = drill.IntegerDigitsY = i;
                    drill.DecimalDigitsX = drill.DecimalDigitsY = j;
                    return;
                }
            }
        }
    }
};

void TDrill::SetHoleLimitForTesting(int limit) {
    holeLimit = limit;
}

bool TDrill::OpenInput() {
    CloseInput();
    file_ = Utf8FOpen(path_, "rb");
    if (!file_) {
        DebugPrintf("cannot open input file '%s'\n", path_);
        return false;
    }
    DebugPrintf("  processing: '%s'\n", path_);
    return true;
}

void TDrill::CloseInput() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

bool TDrill::Parse(bool lenient) {
    // Needs OpenInput first and both tables in place. A second parse needs the file opened anew,
    // as reading goes on from where the last one stopped.
    if (!file_ || !holes_ || !tools_) return false;
    // Digit counts may have been set field by field.
    IntegerDigitsX = std::clamp(IntegerDigitsX, 0, ExcellonFormat::kMaxIntegerDigits);
    IntegerDigitsY = std::clamp(IntegerDigitsY, 0, ExcellonFormat::kMaxIntegerDigits);
    DecimalDigitsX = std::clamp(DecimalDigitsX, 0, ExcellonFormat::kMaxDecimalDigits);
    DecimalDigitsY = std::clamp(DecimalDigitsY, 0, ExcellonFormat::kMaxDecimalDigits);
    // The parser contains the 64 KB chunk, so it is put on the heap instead of the stack. A new
    // one for each parse starts with fresh cursor, position and rout state.
    auto parser = std::make_unique<ExcellonParser>(*this, file_);
    return parser->Parse(lenient);
}

bool TDrill::ReadToolFile(const char* path) {
    if (path) CopyUtf8Checked(path, toolPath_, kPathBytes);
    std::FILE* file = Utf8FOpen(toolPath_, "rb");
    if (!file) {
        DebugPrintf("cannot open input file '%s'\n", toolPath_);
        return false;
    }
    auto parser = std::make_unique<ExcellonParser>(*this, file);
    const bool result = parser->ReadReport();
    std::fclose(file);
    return result;
}

namespace {

bool ReadDrill(TDrill& drill, bool lenient) {
    // Has to run before the parse, so that its tools and format are there when the drill file is
    // read. Its result is ignored, since the drill file may define its tools itself.
    if (drill.ToolFilePath()[0]) drill.ReadToolFile(nullptr);
    if (!drill.OpenInput()) return false;
    const bool result = drill.Parse(lenient);
    drill.CloseInput();
    return result;
}

}  // namespace

bool TDrill::Read() {
    return ReadDrill(*this, false);
}

bool TDrill::ReadLenient() {
    return ReadDrill(*this, true);
}

bool TDrill::ReadWithFlags(int flags) {
    // Bit 1 mirrors X and bit 2 mirrors Y, so 3 mirrors both. Unlike Read, this does not load the
    // tool file first.
    MirrorX = (flags & 1) ? 1 : 0;
    MirrorY = (flags & 2) ? 1 : 0;
    if (!OpenInput()) return false;
    const bool result = Parse(true);
    CloseInput();
    return result;
}
