// The board edits' steps of the undo journal.

#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"

bool TFormCNC::RecordEditStep(int kind) {
    const std::string call = "RecordUndoStep " + std::to_string(kind);
    StandInCall(call.c_str());
    return true;
}

bool TFormCNC::UndoEditStep() {
    StandInCall("UndoLastStep");
    return false;
}

bool TFormCNC::RedoEditStep() {
    StandInCall("RedoLastStep");
    return false;
}
