#pragma once
// The calculator window lives above the main window: the program installs
// the functions that show, close and refresh it; until then each is a
// logged stand-in.

#include <functional>

class QWidget;

struct CalculatorHooks {
    std::function<bool(QWidget* owner)> show;
    std::function<bool()> close;
    std::function<void()> refreshLook;
    std::function<void()> refreshLanguage;
};

void SetCalculatorHooks(CalculatorHooks hooks);
// The installed functions, stand-ins where none was given.
const CalculatorHooks& InstalledCalculatorHooks();
