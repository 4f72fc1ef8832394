#pragma once
// The system beep.  The program installs a sounder (the GUI toolkit's beep);
// without one, a beep does nothing but still reports success.

#include <functional>

namespace mivra::platform {

constexpr unsigned kBeepOk = 0;          // MB_OK
constexpr unsigned kBeepIconHand = 0x10;  // MB_ICONHAND
constexpr unsigned kBeepIconQuestion = 0x20;
constexpr unsigned kBeepIconExclamation = 0x30;
constexpr unsigned kBeepIconAsterisk = 0x40;

bool MessageBeep(unsigned type);
void SetBeepSounder(std::function<void(unsigned)> sounder);

}  // namespace mivra::platform
