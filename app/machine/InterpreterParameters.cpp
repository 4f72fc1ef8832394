// Parameters: the table lives in memory only.  The parameter file is named
// ("mivra.config" unless the canonical layer names another) but never read
// or written.  Offsets are kept in "parameter units": millimetres times the
// canonical layer's length-units scale; the reference points of G28 and
// G30 and the tool table in the machine's inches.
#include <cstring>
#include <string>

#include "app/machine/Interpreter.h"

namespace {
constexpr const char* kDefaultParameterFile = "mivra.config";
}

double Interpreter::ToProgramUnits(double parameterValue) const {
    const int units = s_->length_units;
    const double factor = units == 1 ? 25.4 : units == 3 ? 10.0 : 1.0;
    return parameterValue / canon_.GET_EXTERNAL_LENGTH_UNITS() / factor;
}

double Interpreter::ToParameterUnits(double programValue) const {
    const int units = s_->length_units;
    const double factor = units == 1 ? 25.4 : units == 3 ? 10.0 : 1.0;
    return programValue * canon_.GET_EXTERNAL_LENGTH_UNITS() * factor;
}

double Interpreter::InchesToProgramUnits(double inches) const {
    const int units = s_->length_units;
    return units == 1 ? inches : units == 3 ? inches * 2.54 : inches * 25.4;
}

double Interpreter::ProgramUnitsToInches(double programValue) const {
    const int units = s_->length_units;
    return units == 1 ? programValue : units == 3 ? programValue / 2.54 : programValue / 25.4;
}

int Interpreter::interp_store_parameters(const char*, const double*) {
    return INTERP_OK;
}

int Interpreter::interp_sync_machine() {
    InterpreterSettings& s = *s_;
    s.motion_control_mode = canon_.GET_EXTERNAL_MOTION_CONTROL_MODE();
    s.current_x = canon_.GET_EXTERNAL_POSITION(0);
    s.current_y = canon_.GET_EXTERNAL_POSITION(1);
    s.current_z = canon_.GET_EXTERNAL_POSITION(2);
    s.tool_in_spindle = canon_.GET_EXTERNAL_TOOL();
    s.feed_rate = canon_.GET_EXTERNAL_FEED_RATE();
    s.flood = canon_.GET_EXTERNAL_FLOOD();
    s.length_units = canon_.GET_EXTERNAL_LENGTH_UNIT_TYPE();
    s.mist = canon_.GET_EXTERNAL_MIST();
    s.plane = canon_.GET_EXTERNAL_PLANE();
    s.selected_tool = canon_.GET_EXTERNAL_TOOL_SLOT();
    s.speed = canon_.GET_EXTERNAL_SPEED();
    s.spindle_state = canon_.GET_EXTERNAL_SPINDLE();
    s.tool_limit = canon_.GET_EXTERNAL_TOOL_MAX();
    std::string name = canon_.GET_EXTERNAL_PARAMETER_FILE_NAME(kLineCapacity);
    interp_store_parameters(name.empty() ? kDefaultParameterFile : name.c_str(), s.parameters);
    std::memset(s.tool_table, 0, sizeof s.tool_table);
    return INTERP_OK;
}

int Interpreter::interp_exit() {
    std::string name = canon_.GET_EXTERNAL_PARAMETER_FILE_NAME(kLineCapacity);
    interp_store_parameters(name.empty() ? kDefaultParameterFile : name.c_str(), s_->parameters);
    reset_line_state();
    return INTERP_OK;
}
