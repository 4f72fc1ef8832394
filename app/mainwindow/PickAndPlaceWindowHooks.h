#pragma once
// The pick-and-place window as the main window reaches it.  The program
// installs the window "Pick & Place" (app/ProgramDialogs.cpp); without it
// (the main window alone, in tests) the window never opens and a board
// click selects nothing.

#include <functional>

class QWidget;

struct PickAndPlaceWindowHooks {
    // Creates the window once and shows it; false when it cannot.
    std::function<bool(QWidget* owner)> show;
    // Closes the window when it exists.
    std::function<void()> close;
    std::function<bool()> isOpen;
    // Refills the window's lists (only called while it is open).
    std::function<void()> fillComponentLists;
    // A board click (inches, the frame of ScreenToBoardSnapped): the nearest
    // component selected in the window; false when none was.
    std::function<bool(bool busy, double x, double y)> findComponentAt;
    // Some active item shows a pick-and-place list.
    std::function<bool()> anyObject;
};

PickAndPlaceWindowHooks& PickAndPlaceWindow();
// True when the window is installed and open.
bool PickAndPlaceWindowIsOpen();
