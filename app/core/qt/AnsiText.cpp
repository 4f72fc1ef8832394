/*
 * Turns each byte into one QChar through the Windows-1252 table; a negative code falls back to the
 * byte itself.
 */
#include "app/core/qt/AnsiText.h"

#include "platform/AnsiCodePage.h"

QString AnsiBytesToQString(std::string_view bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char byte : bytes) {
        const int code = mivra::platform::Windows1252ToCodePoint(byte);
        text += QChar(static_cast<char16_t>(code < 0 ? byte : code));
    }
    return text;
}
