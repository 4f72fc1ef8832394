#pragma once
// The text of a console window, apart from any drawing: a bounded buffer of
// lines, each ended by one NUL byte (the last line may be open), the first
// visible position, the scroll hold and, in a progress console, the table of
// progress rows.  Positions are byte indices into the text; rows and columns
// count text cells from the first visible position.
//
// Always: 0 <= length <= capacity, the byte at length is NUL, and the first
// visible position lies within 0 .. length.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

// A progress row as message UM_PROGRESS_ROW carries it.
struct ProgressRow {
    char Text[128];      // NUL-terminated 8-bit text, at most 127 characters
    int32_t Length;      // length of Text
    uint64_t Id;         // row id
    int32_t TextColour;  // Windows colour value (red in the low byte), -1 = the window's
    int32_t BackColour;  // likewise for the background
};

class TtyText {
public:
    static constexpr int kMinCapacity = 8192;
    static constexpr int kMaxCapacity = 65280;
    static constexpr int kDefaultCapacity = 16384;
    // A scroll hold lasts this many program clock units (5 seconds).
    static constexpr uint32_t kHoldUnits = 2500;

    static int ClampCapacity(int capacity);

    explicit TtyText(int capacity = kDefaultCapacity);

    int Capacity() const { return capacity_; }
    int Length() const { return length_; }
    const char* Data() const { return text_.data(); }

    // --- Text ---
    struct AppendResult {
        bool added = false;       // some byte was stored
        int oldEnd = 0;           // where the new text begins
        bool repaintAll = false;  // a trim passed the first visible position
        int removed = 0;          // bytes a trim took from the start
    };
    // Stores the bytes up to count or the first NUL: line feed ends a line,
    // carriage return, escape and unit separator are dropped.  Old lines are
    // removed first when the text would come near its capacity.
    AppendResult Append(const char* bytes, int count);
    // Empties the text, the first visible position and the row table.
    void Clear();

    // --- Lines ---
    // The first terminator at or after position, or the length.
    int NextTerminator(int position) const;
    int FirstVisible() const { return firstVisible_; }
    // Each returns whether the first visible position moved.
    bool LineUp();
    bool LineDown();
    bool ThumbTo(int position);
    // Restarts the view at the start of the text (the end of a hold).
    void ShowFromStart() { firstVisible_ = 0; }

    // One line piece for drawing: the bytes [from, to) at a row and column.
    using LineSink = std::function<void(int row, int column, int from, int to)>;
    struct Layout {
        int firstRow = 0;         // row of the start position
        int lastRow = 0;          // last row drawn
        bool caretValid = false;  // the end of the text lies inside the window
        int caretRow = 0, caretColumn = 0;
        int scrolledRows = 0;  // rows the view moved up to bring the end in
    };
    // Walks the lines from start (a position at or after the first visible
    // one) while rows fit, handing each piece to the sink.  When the window
    // fills before the end and scrolling is allowed and no hold is on, the
    // first visible position moves on so that the end is on the last row.
    Layout LayOut(int start, int rowsFit, bool scrollAllowed, const LineSink& sink = nullptr);

    // --- Scroll hold (program clock units) ---
    void StartHold(uint32_t now);
    bool HoldOn() const { return holdOn_; }
    bool HoldExpired(uint32_t now) const;
    void EndHold() { holdOn_ = false; }

    // --- Progress rows ---
    // Inserts the row or replaces the one with its id; true when replaced.
    bool PutRow(const ProgressRow& row);
    // Null when there is no row table or no row of that id.
    const ProgressRow* FindRow(uint64_t id) const;
    bool HasRowTable() const { return hasRows_; }

private:
    int capacity_;
    std::vector<char> text_;  // capacity + 17 bytes
    int length_ = 0;
    int firstVisible_ = 0;
    bool holdOn_ = false;
    uint32_t holdEnd_ = 0;
    bool hasRows_ = false;
    std::map<uint64_t, ProgressRow> rows_;
};
