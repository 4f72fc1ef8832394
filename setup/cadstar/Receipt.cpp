/*
 * Turns a registry snapshot into one block of bytes and back. The block is an 8-byte mark, a value
 * count, and for each value its name in UTF-8, its type and its data, with a length before the
 * name and the data. WriteReceipt and ReadReceipt must change together, as the format has no other
 * description than the order of their calls. Reading is strict and throws on anything short,
 * oversized, repeated or left over.
 */
#include "setup/cadstar/Receipt.h"

#include <cstdint>
#include <stdexcept>

#include "exporters/cadstar/CadstarUtil.h"

namespace cadstar {

namespace {

constexpr std::string_view kReceiptMagic = "CSVAL001";

// Lowest byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
void PutNumber(std::string& out, std::uint32_t number) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((number >> (8 * i)) & 0xFF);
}

void PutField(std::string& out, std::string_view field) {
    if (field.size() > kMaxRegistryValueBytes) Fail("Receipt field too large");
    PutNumber(out, static_cast<std::uint32_t>(field.size()));
    out += field;
}

// Reads the receipt front to back; every read is checked against the end.
class ReceiptCursor {
public:
    explicit ReceiptCursor(std::string_view bytes) : bytes_(bytes) {}

    std::uint32_t Number() {
        // at_ never passes the end, so this subtraction cannot wrap around.
        if (bytes_.size() - at_ < 4) Fail("Truncated receipt");
        std::uint32_t number = 0;
        // Starts at the highest byte, undoing PutNumber. The cast keeps bytes above 7F from being
        // sign-extended into the number.
        for (int i = 3; i >= 0; --i) number = (number << 8) | static_cast<unsigned char>(bytes_[at_ + i]);
        at_ += 4;
        return number;
    }
    // The result is a view into the receipt's own bytes and is valid only as long as they are;
    // ReadReceipt copies or converts it at once.
    std::string_view Field() {
        const std::uint32_t length = Number();
        // Compares the length with what is left instead of adding it to at_, so a huge length
        // cannot overflow the sum.
        if (length > kMaxRegistryValueBytes || length > bytes_.size() - at_) Fail("Invalid receipt field size");
        std::string_view field = bytes_.substr(at_, length);
        at_ += length;
        return field;
    }
    // Does not check the end itself; ReadReceipt has made sure of at least 12 bytes before it
    // skips 8.
    void Skip(std::size_t count) { at_ += count; }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

}  // namespace

// A snapshot with one value named "A" and two bytes of data takes 8 + 4 + (4 + 1) + 4 + (4 + 2) =
// 27 bytes.
std::string WriteReceipt(const ValueSnapshot& snapshot) {
    if (snapshot.size() > kMaxSnapshotValues) Fail("Too many receipt values");
    std::string out(kReceiptMagic);
    PutNumber(out, static_cast<std::uint32_t>(snapshot.size()));
    for (const auto& [name, value] : snapshot) {
        PutField(out, ToUtf8(name));
        PutNumber(out, value.type);
        PutField(out, value.data);
    }
    return out;
}

ValueSnapshot ReadReceipt(std::string_view bytes) {
    // 12 bytes are the mark and the count, which is the whole receipt of an empty snapshot.
    if (bytes.size() < 12 || bytes.size() > kMaxReceiptBytes || bytes.substr(0, 8) != kReceiptMagic)
        Fail("Unknown registry receipt format");
    ReceiptCursor cursor(bytes);
    cursor.Skip(8);
    const std::uint32_t count = cursor.Number();
    if (count > kMaxSnapshotValues) Fail("Invalid receipt value count");
    ValueSnapshot snapshot;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::u16string name = FromUtf8(cursor.Field());
        if (name.find(u'\0') != std::u16string::npos) Fail("Invalid receipt value name");
        RegistryValue value;
        value.type = cursor.Number();
        value.data = std::string(cursor.Field());
        // emplace keeps the first value when a name repeats, so without this test the second would
        // be dropped silently.
        if (!snapshot.emplace(std::move(name), std::move(value)).second) Fail("Duplicate receipt value");
    }
    // A count lower than the number of values stored shows up here as left-over bytes.
    if (!cursor.AtEnd()) Fail("Trailing receipt data");
    return snapshot;
}

}  // namespace cadstar
