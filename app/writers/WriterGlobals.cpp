#include "app/writers/WriterGlobals.h"

GCodeWriterGlobals WriterGlobals;

void GCodeWriterState::Reset() {
    *this = GCodeWriterState{};
}

void GCodeWriterState::ForgetPosition() {
    LastX = LastY = LastZ = LastFeed = UnknownCoordinate;
    LastRetract = LastPeck = LastDwell = UnknownCoordinate;
    LastMotion = -1;
}

void ResetWriterGlobals() {
    WriterGlobals = GCodeWriterGlobals{};
}

double OutputUnits(double inches) {
    return WriterGlobals.Output.MetricOutput == 1 ? inches * 25.4 : inches;
}
