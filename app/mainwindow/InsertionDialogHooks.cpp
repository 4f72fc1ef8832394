/*
 * Holds the one shared set of insertion dialogs, empty until installed.
 */
#include "app/mainwindow/InsertionDialogHooks.h"

InsertionDialogHooks& InsertionDialogs() {
    static InsertionDialogHooks hooks;
    return hooks;
}

void ResetInsertionDialogs() {
    InsertionDialogs() = InsertionDialogHooks();
}
