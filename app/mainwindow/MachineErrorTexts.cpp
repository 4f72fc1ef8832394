/*
 * Turns a result code into its numbered text by a linear search of a small constant table. The
 * texts are string literals, so a returned pointer stays valid for the whole program and must not
 * be freed.
 */
#include "app/mainwindow/MachineErrorTexts.h"

namespace {

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {212, "Error #504: Command syntax error"},
    {238, "Error #505: Command timeout"},
    {239, "Error #506: Controller failed to reset"},
    {240, "Error #507: Controller not initialized"},
    {246, "Error #501: Command syntax error"},
    {248, "Error #502: Invalid checksum"},
    {249, "Error #503: Unknown command"},
};

}  // namespace

const char* MachineErrorText(int code) {
    for (const ErrorText& entry : kErrorTexts)
        if (entry.code == code) return entry.text;
    return "Error #500: Uknown error";
}
