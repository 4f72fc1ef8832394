// Construction, reset, reports and the error stack of the interpreter.
#include <cstring>
#include <string>

#include "app/machine/Interpreter.h"

namespace {

void CopyBounded(char* destination, size_t size, const char* source) {
    if (size == 0) return;
    std::strncpy(destination, source, size - 1);
    destination[size - 1] = '\0';
}

}  // namespace

Interpreter::Interpreter()
    : s_(std::make_unique<InterpreterSettings>()), canon_(output_, model_), savedCanon_(output_, model_) {
    Reset();
}

Interpreter::~Interpreter() {
    if (s_->file) std::fclose(s_->file);
}

void Interpreter::Reset() {
    if (s_->file) std::fclose(s_->file);
    std::memset(s_.get(), 0, sizeof(InterpreterSettings));
    programText_ = std::string();
    owords_.clear();
    repeats_.clear();
    errorDetailCode_ = 0;
    errorDetail_.clear();
    // No programmed point to refer to yet: a first compensated move starts
    // where the tool stands, not at (0, 0).
    s_->comp_point_x = kUnknownCompPoint;
    // The machine starts in coordinate system 1 (G54), so that G10 L2 P1
    // applies at once, as it does before any G54.
    s_->coord_system = 1;
    s_->parameters[5220] = 1.0;
    canon_.Reset();
    model_ = MotionModel();
    output_.CanonFreeOutput();
    output_.ArmExtents();
    ResetRunCounters();
    savedValid_ = false;
}

int Interpreter::Error(int code) {
    InterpreterSettings& s = *s_;
    errorDetailCode_ = 0;
    errorDetail_.clear();
    std::strcpy(s.error_stack[0], "g_func");
    s.error_count = 1;
    s.error_stack[1][0] = '\0';
    return code;
}

int Interpreter::ErrorDetail(int code, const std::string& detail) {
    errorDetailCode_ = code;
    errorDetail_ = detail;
    return code;
}

int Interpreter::Pass(int code) {
    InterpreterSettings& s = *s_;
    if (s.error_count >= 0 && s.error_count <= 48) {
        std::strcpy(s.error_stack[s.error_count], "g_func");
        ++s.error_count;
        s.error_stack[s.error_count][0] = '\0';
    }
    return code;
}

std::string Interpreter::interp_error_reason(int code) const {
    return code == errorDetailCode_ && !errorDetail_.empty() ? errorDetail_ : InterpErrorReason(code);
}

void Interpreter::interp_line_text(char* destination, size_t size) const {
    CopyBounded(destination, size, s_->line_text);
}

void Interpreter::interp_error_stack_entry(int index, char* destination, size_t size) const {
    if (index >= 0 && index < 20)
        CopyBounded(destination, size, s_->error_stack[index]);
    else if (size > 0)
        destination[0] = '\0';
}

void Interpreter::SaveState() {
    if (!saved_) saved_ = std::make_unique<InterpreterSettings>();
    std::memcpy(saved_.get(), s_.get(), sizeof(InterpreterSettings));
    savedOwords_ = owords_;
    savedRepeats_ = repeats_;
    savedCanon_ = canon_;
    savedValid_ = true;
}

void Interpreter::RestoreState() {
    if (savedValid_) {
        std::memcpy(s_.get(), saved_.get(), sizeof(InterpreterSettings));
        owords_ = savedOwords_;
        repeats_ = savedRepeats_;
        // The canonical layer stands where the restored position is again,
        // in the restored units and offsets.
        canon_ = savedCanon_;
        canon_.SELECT_LENGTH_UNITS(s_->length_units);
    }
    savedValid_ = false;
}

void Interpreter::ClearOffsets() {
    InterpreterSettings& s = *s_;
    s.origin_offset_x = s.origin_offset_y = s.origin_offset_z = 0;
    s.g92_offset_x = s.g92_offset_y = s.g92_offset_z = 0;
    canon_.SET_ORIGIN_OFFSETS(0, 0, 0);
}

void Interpreter::TakeStateOf(const Interpreter& other) {
    std::FILE* const file = s_->file;
    std::memcpy(s_.get(), other.s_.get(), sizeof(InterpreterSettings));
    s_->file = file;
    canon_ = other.canon_;
    canon_.SELECT_LENGTH_UNITS(s_->length_units);
}

int Interpreter::SetUnitsAndPosition(double x, double y, double z, bool inch) {
    set_length_units(inch ? 200 : 210);
    // The program stands at the machine's position less the offsets in
    // force (kept from the programs before).
    InterpreterSettings& s = *s_;
    s.current_x = x - (s.origin_offset_x + s.g92_offset_x);
    s.current_y = y - (s.origin_offset_y + s.g92_offset_y);
    s.current_z = z - (s.origin_offset_z + s.g92_offset_z + s.tool_length_offset);
    const double factor = inch ? 25.4 : 1.0;
    canon_.SetCurrentPosition(x * factor, y * factor, z * factor);
    return INTERP_OK;
}
