/*
 * Reads a print stream of '#' commands from a file or from memory, rebuilds its first page as a
 * one-bit raster and queues it. Run drives the work: it keeps a sliding window filled, lets
 * ReadCommand consume one command with its arguments, and acts on it according to whether the
 * document and the page have begun. Size and resolution commands feed UpdateLayout, whose row
 * length and stride the page steps rely on. A decode ends at the first finished page, at the
 * document's end, or at the first thing it cannot read.
 */
#include "app/virtualprinter/SpoolDecoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/core/ProgramClosing.h"
#include "app/core/Utf8Files.h"
#include "app/virtualprinter/SpoolPage.h"
#include "app/virtualprinter/SpoolStream.h"

namespace {

constexpr int kSpareBytes = 16;
constexpr char kEndPage[] = "#EndPage";

bool IsSizeCommand(int command) {
    return command >= kSpoolSizeA4 && command <= kSpoolSizeTolvikHulvo;
}

}  // namespace

TNTPRNDecode::TNTPRNDecode() : Buffer(new uint8_t[kWindowBytes + kSpareBytes]()) {}

TNTPRNDecode::~TNTPRNDecode() {
    std::free(PageBits);
    if (file_) std::fclose(file_);
}

// Moves the unread bytes to the window's front, tops the window up and sets Position to 0, so
// offsets taken before the call no longer hold. A short read counts as failure only when the file
// reports an error. The remainder is zeroed so that nothing of an earlier fill follows the new
// end.
bool TNTPRNDecode::Refill() {
    const int32_t tail =
        Position <= static_cast<uint32_t>(BufferFill) ? BufferFill - static_cast<int32_t>(Position) : 0;
    if (tail > 0 && Position > 0) std::memmove(Buffer.get(), Buffer.get() + Position, static_cast<size_t>(tail));
    BufferFill = tail;
    Position = 0;
    const size_t room = static_cast<size_t>(kWindowBytes - BufferFill);
    size_t got = 0;
    if (file_) {
        got = std::fread(Buffer.get() + BufferFill, 1, room, file_);
        if (got < room && std::ferror(file_)) return false;
    } else {
        got = std::min(room, static_cast<size_t>(memorySize_ - FileRead));
        std::memcpy(Buffer.get() + BufferFill, memory_ + FileRead, got);
    }
    FileRead += got;
    BufferFill += static_cast<int32_t>(got);
    std::memset(Buffer.get() + BufferFill, 0, static_cast<size_t>(kWindowBytes + kSpareBytes - BufferFill));
    return true;
}

// Leaves Position at the first byte that is not a digit, or after maxDigits. The result is always
// true; it is any that tells a missing number from a zero.
bool TNTPRNDecode::ReadDigits(int maxDigits, int& value, bool& any) {
    value = 0;
    any = false;
    for (int i = 0; i < maxDigits && Position < static_cast<uint32_t>(BufferFill); ++i) {
        const uint8_t c = Buffer[Position];
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        any = true;
        ++Position;
    }
    return true;
}

int TNTPRNDecode::CommandAt(uint64_t at) const {
    if (at >= static_cast<uint64_t>(BufferFill) || Buffer[at] != '#') return kSpoolNone;
    const size_t left = static_cast<size_t>(static_cast<uint64_t>(BufferFill) - at - 1);
    // The first matching name wins, so a name that begins another one needs the higher number.
    for (int c = 1; c <= kSpoolCommandCount; ++c) {
        const char* name = SpoolCommandName(c);
        const size_t length = std::strlen(name);
        if (length <= left && std::memcmp(Buffer.get() + at + 1, name, length) == 0) return c;
    }
    return kSpoolNone;
}

int TNTPRNDecode::ReadCommand() {
    const int command = CommandAt(Position);
    if (command != kSpoolNone) Position += static_cast<uint32_t>(std::strlen(SpoolCommandName(command)) + 1);
    if (command == kSpoolMoveCursorY) {
        int value = 0;
        bool any = false;
        ReadDigits(6, value, any);
        if (Position >= static_cast<uint32_t>(BufferFill) || Buffer[Position] != '>') return kSpoolNone;
        ++Position;
        // Halved once per index step, as UpdateLayout does with the page: row 1000 at index 2
        // becomes raster row 250.
        Row = ResolutionIndex > 0 ? value >> ResolutionIndex : value;
        if (FirstRowPending) {
            FirstRowPending = false;
            FirstRow = Row;
        }
    } else if (IsSizeCommand(command)) {
        // The height comes first, then an optional width after a comma. Without height digits the
        // old height stays, and without a comma the old width; a comma with no digits sets the
        // width to 0.
        int value = 0;
        bool any = false;
        ReadDigits(5, value, any);
        if (any) PageHeightDots = value;
        if (Position < static_cast<uint32_t>(BufferFill) && Buffer[Position] == ',') {
            ++Position;
            ReadDigits(5, value, any);
            PageWidthDots = any ? value : 0;
        }
        if (Position >= static_cast<uint32_t>(BufferFill) || Buffer[Position] != '>') return kSpoolNone;
        ++Position;
        UpdateLayout();
    }
    return command;
}

// Has to run after each change of size, resolution or MeasuredRowBytes. A width of 8264 at index 0
// gives a RowBytes of 1033, a PageStride of 259 * 4 = 1036 and a LeftOffset of 1. Only a measured
// length can exceed the stride; CopyBytes then cuts the row to fit.
void TNTPRNDecode::UpdateLayout() {
    const int k = ResolutionIndex > 0 ? ResolutionIndex : 0;
    const int w = PageWidthDots >> k;
    RowBytes = MeasuredRowBytes != 0 ? MeasuredRowBytes : (w + 7) / 8;
    PageStride = ((w + 47) / 32) * 4;
    LeftOffset = std::max((PageStride - RowBytes) / 2, 0);
    CopyBytes = std::min(PageStride, RowBytes);
    PageRows = PageHeightDots >> k;
}

bool TNTPRNDecode::PageFits() const {
    const int k = ResolutionIndex > 0 ? ResolutionIndex : 0;
    return SpoolPageRefusal(ResolutionIndex, PageWidthDots >> k, PageRows).empty();
}

// Run gets here at most once per decode, since it leaves the page state only by returning. The
// destructor frees PageBits.
bool TNTPRNDecode::BeginPage() {
    if (RowBytes == 0 || CopyBytes == 0 || PageRows == 0) return false;
    // A page the printer does not offer, or one the raster cannot hold whole,
    // is refused before any work.
    if (!PageFits()) return false;
    // Only the rows a page can use; calloc leaves untouched rows unbacked.
    rasterRows_ = PageRows + 1;
    // The raster's dimensions are fixed from here on; a size command inside the page can still
    // change PageRows and PageStride, but not the allocated block.
    rasterStride_ = PageStride;
    if (rasterRows_ < 1 || rasterStride_ < 1) return false;
    const uint64_t bytes = (uint64_t{static_cast<uint32_t>(rasterStride_)} + 1) * static_cast<uint64_t>(rasterRows_);
    if (bytes > kMaxRasterBytes) return false;
    PageBits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
    return PageBits != nullptr;
}

// Called right after a cursor command, where either a row's bytes or the page's end may follow.
bool TNTPRNDecode::AtEndPage() const {
    const size_t length = sizeof kEndPage - 1;
    if (Position + length > static_cast<uint32_t>(BufferFill) ||
        std::memcmp(Buffer.get() + Position, kEndPage, length) != 0)
        return false;
    // Row bytes that begin as "#EndPage" are a row when what follows them is
    // what follows a row: a cursor or the page's end.
    const int next = CommandAt(uint64_t{Position} + static_cast<uint64_t>(RowBytes));
    return next != kSpoolMoveCursorY && next != kSpoolEndPage;
}

// Gives the length of a whole cursor command, from '#' through '>', or 0 when it is cut short or
// malformed. It looks ahead without moving Position.
uint64_t TNTPRNDecode::CursorLengthAt(uint64_t at) const {
    if (CommandAt(at) != kSpoolMoveCursorY) return 0;
    uint64_t end = at + 1 + std::strlen(SpoolCommandName(kSpoolMoveCursorY));
    for (int digits = 0;
         digits < 6 && end < static_cast<uint64_t>(BufferFill) && Buffer[end] >= '0' && Buffer[end] <= '9'; ++digits)
        ++end;
    if (end >= static_cast<uint64_t>(BufferFill) || Buffer[end] != '>') return 0;
    return end + 1 - at;
}

// Runs for the first row stored, while MeasuredRowBytes is still 0; the computed length stands if
// no cursor qualifies. Say 1033 was computed and a cursor lies 1036 bytes on: if another command
// starts 1036 bytes after that cursor's end, RowBytes becomes 1036.
void TNTPRNDecode::MeasureRow() {
    // The row ends at the next whole cursor command within twice the
    // computed length that is itself followed, one row length on, by a
    // command (or the window's end): text inside the row's own bytes that
    // merely reads as a command does not end the row.
    MeasuredRowBytes = RowBytes;
    const uint64_t end = uint64_t{Position} + 2 * static_cast<uint64_t>(RowBytes);
    for (uint64_t at = uint64_t{Position} + 1; at <= end && at < static_cast<uint64_t>(BufferFill); ++at) {
        const uint64_t cursor = CursorLengthAt(at);
        if (cursor == 0) continue;
        const uint64_t length = at - Position;
        const uint64_t next = at + cursor + length;
        if (next >= static_cast<uint64_t>(BufferFill) || CommandAt(next) != kSpoolNone) {
            MeasuredRowBytes = static_cast<int32_t>(length);
            break;
        }
    }
    UpdateLayout();
}

bool TNTPRNDecode::StoreRow() {
    // A row outside the page is not stored, but its bytes are still skipped below. The raster's
    // own row count is tested too, because a size command inside the page can raise PageRows
    // beyond it.
    if (Row >= 0 && Row <= PageRows && Row < rasterRows_) {
        if (MeasuredRowBytes == 0) MeasureRow();
        // The row's bytes must be in the window; a stream cut inside a row ends.
        if (uint64_t{Position} + static_cast<uint64_t>(CopyBytes) > static_cast<uint64_t>(BufferFill)) return false;
        if (LeftOffset < rasterStride_) {
            const int copy = std::min(CopyBytes, rasterStride_ - LeftOffset);
            std::memcpy(PageBits + static_cast<size_t>(Row) * rasterStride_ + LeftOffset, Buffer.get() + Position,
                        static_cast<size_t>(copy));
        }
    }
    Position += static_cast<uint32_t>(RowBytes);
    return Position <= static_cast<uint32_t>(BufferFill);
}

bool TNTPRNDecode::FinishPage() {
    ++PageCount;
    SpoolPage page;
    // Rows 0 to PageRows are stored, so a one-row page keeps its row.
    const int rows = std::min(PageRows + 1, rasterRows_);
    if (!CropPageBitmap(PageBits, FirstRow, rows, Row, rasterStride_, page)) return false;
    page.ResolutionX = page.ResolutionY = ResolutionOfIndex(ResolutionIndex);
    return QueueSpoolPage(page);
}

bool TNTPRNDecode::Run() {
    PageCount = 0;
    MeasuredRowBytes = 0;
    ResolutionIndex = -1;
    if (!Refill() || BufferFill == 0) return false;
    State state = State::BeforeDocument;
    for (;;) {
        if (IsProgramClosing()) return false;
        // StoreRow does not refill, so a row has to be in the window together with its cursor;
        // that is why the window is topped up before each command.
        if (FileRead < FileSize && !Refill()) return false;
        const int command = ReadCommand();
        if (command == kSpoolNone) return false;  // the end of the stream, or a byte that is no command
        const int index = SpoolCommandResolutionIndex(command);
        switch (state) {
            case State::BeforeDocument:
            case State::Document:
                // A command that does not suit the state is passed over; ReadCommand has already
                // consumed it and applied any size it carried.
                if (index >= -1) {
                    ResolutionIndex = index;
                    UpdateLayout();
                } else if (command == kSpoolBeginDoc && state == State::BeforeDocument) {
                    state = State::Document;
                } else if (command == kSpoolEndDoc && state == State::Document) {
                    // A document that ends without a page succeeds with nothing queued.
                    return !IsProgramClosing();
                } else if (command == kSpoolBeginPage && state == State::Document) {
                    if (!BeginPage()) return false;
                    state = State::Page;
                } else if (command == kSpoolMoveCursorY) {
                    // A row outside a page is skipped with its bytes.
                    Position += static_cast<uint32_t>(std::max(RowBytes, 0));
                }
                break;
            case State::Page:
                if (command == kSpoolMoveCursorY) {
                    if (AtEndPage()) {
                        Position += sizeof kEndPage - 1;
                        return FinishPage() && !IsProgramClosing();
                    }
                    if (!StoreRow()) return false;
                } else if (command == kSpoolEndPage) {
                    return FinishPage() && !IsProgramClosing();
                } else if (IsSizeCommand(command) && !PageFits()) {
                    return false;
                }
                break;
        }
        if (Position > static_cast<uint32_t>(BufferFill)) return false;  // a row cut by the stream's end
    }
}

bool TNTPRNDecode::Decode(const char* path) {
    file_ = Utf8FOpen(path, "rb");
    if (!file_) return false;
    if (std::fseek(file_, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file_);
    if (size < 0 || std::fseek(file_, 0, SEEK_SET) != 0) return false;
    FileSize = static_cast<uint64_t>(size);
    return Run();
}

// The bytes are not copied and must stay valid during the call. Null data counts as empty, and an
// empty stream makes Run fail.
bool TNTPRNDecode::DecodeBytes(const uint8_t* data, size_t size) {
    memory_ = data;
    memorySize_ = data ? size : 0;
    FileSize = memorySize_;
    return Run();
}

// The decoder lives only for this call, so its destructor closes the file and frees the raster on
// success and failure alike.
bool DecodeSpoolFile(const char* path) {
    TNTPRNDecode decoder;
    return decoder.Decode(path);
}
