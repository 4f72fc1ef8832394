// O-word control flow.  There is no block structure in memory: each o-word
// line passed is recorded with its file position, lines are passed over up
// to the next line of a given o-number (skip_to_oword), and jumps move the
// program file to a recorded position.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/machine/Interpreter.h"

namespace {

// kNone has to stay 0: parse_block clears oword_type with a plain 0, and interp_read tests it
// against 0.
enum OwordType {
    kNone = 0,
    kSub,
    kEndsub,
    kCall,
    kDo,
    kWhile,
    kIf,
    kElseif,
    kElse,
    kEndif,
    kBreak,
    kContinue,
    kEndwhile,
    kReturn,
    kRepeat,
    kEndrepeat,
};

struct Keyword {
    const char* text;
    int type;
};

// Compared in this order, each over its own length ("elseif" before its
// prefix "else").
const Keyword kKeywordsAfterDefinition[] = {
    {"call", kCall},           {"do", kDo},
    {"while", kWhile},         {"if", kIf},
    {"elseif", kElseif},       {"else", kElse},
    {"endif", kEndif},         {"break", kBreak},
    {"continue", kContinue},   {"endwhile", kEndwhile},
    {"return", kReturn},       {"repeat", kRepeat},
    {"endrepeat", kEndrepeat},
};

// Compares only the keyword's own length, so whatever follows, such as a bracketed condition, does
// not matter. Lower-case keywords are enough because lower_and_strip has already lowered the line.
bool Matches(const char* at, const char* keyword) {
    return std::strncmp(at, keyword, std::strlen(keyword)) == 0;
}

}  // namespace

// Expects the position on the letter o and reads the number, the keyword, then a condition or call
// arguments. It runs even while lines are being passed over, since the line that ends the passing
// must be recognised by its number.
int Interpreter::read_oword(int* position) {
    InterpreterSettings& s = *s_;
    GcodeBlock& b = s.block;
    const char* line = s.block_text;
    ++*position;
    int number;
    if (int status = read_integer(line, position, &number)) return Pass(status);
    b.line_number = number;
    b.oword_number = number;
    const char* at = line + *position;
    int type = kNone;
    size_t length = 0;
    if (Matches(at, "sub"))
        type = kSub, length = 3;
    else if (Matches(at, "endsub"))
        type = kEndsub, length = 6;
    else if (s.defining_sub == 1) {
        b.oword_type = kNone;
        return INTERP_OK;
    } else {
        for (const Keyword& keyword : kKeywordsAfterDefinition) {
            if (Matches(at, keyword.text)) {
                type = keyword.type;
                length = std::strlen(keyword.text);
                break;
            }
        }
    }
    b.oword_type = type;
    if (type == kNone) return Error(NCE_UNKNOWN_OWORD);
    *position += static_cast<int>(length);
    if (type == kWhile || type == kIf || type == kElseif || type == kRepeat) {
        if (line[*position] != '[') return Error(NCE_WRONG_READER_OR_CYCLE);
        // The condition is worked out during reading and left in condition_value for
        // execute_oword. A loop that jumps back reads its line again and so gets a fresh value on
        // each pass.
        if (int status = read_expression(line, position, &s.condition_value)) return Pass(status);
    } else if (type == kCall) {
        int count = 0;
        while (line[*position] == '[') {
            if (count == 30) return Error(NCE_TOO_MANY_CALL_ARGUMENTS);
            if (int status = read_expression(line, position, &b.call_args[count])) return Pass(status);
            ++count;
        }
        // A call copies the whole argument array over the parameters from 1 up, so unused places
        // must be zero. A call with [5][7] sets #1 to 5, #2 to 7 and the rest up to #30 to 0.
        for (; count < 30; ++count) b.call_args[count] = 0;
    }
    return INTERP_OK;
}

int Interpreter::record_oword(int number) {
    InterpreterSettings& s = *s_;
    const bool sub = s.block.oword_type == kSub;
    const auto [entry, added] = owords_.try_emplace(
        KeyOf(number, sub), OwordEntry{number, s.block.oword_type, s.block.line_start, s.line_number - 1});
    // The same line passed again: the next pass of a loop.
    if (added || entry->second.file_position == s.block.line_start) return INTERP_OK;
    char text[120];
    std::snprintf(text, sizeof text, "duplicate O-word label o%d: defined first at line %d", number,
                  entry->second.line_number + 1);
    return ErrorDetail(Error(NCE_DUPLICATE_OWORD), text);
}

bool Interpreter::IsRepeatLabel(int number) const {
    const auto found = owords_.find(KeyOf(number, false));
    return found != owords_.end() && found->second.type == kRepeat;
}

int Interpreter::jump_to_oword(int number, bool sub) {
    InterpreterSettings& s = *s_;
    const auto found = owords_.find(KeyOf(number, sub));
    if (found == owords_.end()) return Error(NCE_OWORD_NOT_RECORDED);
    const OwordEntry& entry = found->second;
    // A file position of -1 marks a line whose place could not be held in 32 bits, so there is
    // nowhere to jump to.
    if (!s.file || entry.file_position < 0) return Error(NCE_JUMP_WITHOUT_FILE);
    std::fseek(s.file, entry.file_position, SEEK_SET);
    s.line_number = entry.line_number;
    return INTERP_OK;
}

// Ends the innermost call, for endsub and return alike. Both callers have checked that call_level
// is above 0. The labels are erased while call_level still names the finished call, and only then
// is the level lowered to reach its frame.
int Interpreter::return_from_call() {
    InterpreterSettings& s = *s_;
    if (!s.file) return Error(NCE_JUMP_WITHOUT_FILE);
    // The labels of the call end with it: another call may use them anew.
    owords_.erase(owords_.lower_bound(OwordKey{s.call_level, INT32_MIN}),
                  owords_.lower_bound(OwordKey{s.call_level + 1, INT32_MIN}));
    repeats_.erase(repeats_.lower_bound(OwordKey{s.call_level, INT32_MIN}),
                   repeats_.lower_bound(OwordKey{s.call_level + 1, INT32_MIN}));
    --s.call_level;
    const CallFrame& frame = s.call_frames[s.call_level];
    // Puts back the caller's parameters that the arguments replaced, so anything the subroutine
    // stored in those numbers is lost on return.
    std::memcpy(&s.parameters[1], frame.saved_parameters, sizeof frame.saved_parameters);
    std::fseek(s.file, frame.file_position, SEEK_SET);
    s.line_number = frame.line_number;
    return INTERP_OK;
}

int Interpreter::execute_oword() {
    InterpreterSettings& s = *s_;
    const int number = s.block.oword_number;
    // While lines are being passed over, only an o-word with the awaited number is acted on.
    // Nested blocks with other numbers go by without touching the state.
    if (s.skip_to_oword != 0 && s.skip_to_oword != number) return INTERP_OK;
    switch (s.block.oword_type) {
        case kSub:
            s.skip_to_oword = 0;
            // During a call the jump lands on the sub line itself, and the body simply follows. At
            // level 0 the same line is a definition: it is recorded and its body passed over up to
            // the endsub.
            if (s.call_level > 0) return INTERP_OK;
            if (s.defining_sub == 1) return Error(NCE_SUB_INSIDE_DEFINITION);
            if (int status = record_oword(number)) return Pass(status);
            s.skip_to_oword = number;
            s.defining_sub = 1;
            return INTERP_OK;
        case kEndsub:
            s.skip_to_oword = 0;
            if (s.call_level > 0) return return_from_call();
            if (s.defining_sub != 1) return Error(NCE_ENDSUB_OUTSIDE);
            s.defining_sub = 0;
            return INTERP_OK;
        case kCall: {
            s.skip_to_oword = 0;
            if (s.call_level > kCallLevels - 1) return Error(NCE_CALLS_TOO_DEEP);
            // Checked before any parameter changes, so a refused call leaves
            // the arguments' parameters as they were.
            if (!s.file) return Error(NCE_JUMP_WITHOUT_FILE);
            CallFrame& frame = s.call_frames[s.call_level];
            // The old values must be saved before the arguments overwrite them. The call line has
            // already been read, so the file position taken below is the start of the line after
            // it, where the return resumes.
            std::memcpy(frame.saved_parameters, &s.parameters[1], sizeof frame.saved_parameters);
            std::memcpy(&s.parameters[1], s.block.call_args, sizeof s.block.call_args);
            const long after = std::ftell(s.file);
            frame.file_position = after >= 0 && after <= INT32_MAX ? static_cast<int32_t>(after) : -1;
            frame.line_number = s.line_number;
            ++s.call_level;
            if (int status = jump_to_oword(number, true)) return Pass(status);
            return INTERP_OK;
        }
        case kDo:
            s.skip_to_oword = 0;
            return record_oword(number);
        case kWhile: {
            // Reached while passing lines over to it: a break or a continue
            // in the body of this loop.
            const bool passing = s.skip_to_oword == number;
            s.skip_to_oword = 0;
            const auto label = owords_.find(KeyOf(number, false));
            if (label != owords_.end() && label->second.type == kDo) {
                // The while of a do: a break leaves the loop; a continue
                // tests the condition as the end of a pass does.
                const bool broken = passing && s.continue_pending != 1;
                s.continue_pending = 0;
                if (broken || s.condition_value == 0) return INTERP_OK;
                return jump_to_oword(number, false);
            }
            if (int status = record_oword(number)) return Pass(status);
            if (s.condition_value == 0) s.skip_to_oword = number;
            return INTERP_OK;
        }
        // Starts a chain of branches. A false condition passes lines over to the next o-line of
        // this number, and branch_taken tells the elseif and else lines whether an earlier branch
        // has run.
        case kIf:
            if (int status = record_oword(number)) return Pass(status);
            if (s.condition_value == 0) {
                s.skip_to_oword = number;
                s.branch_taken = 0;
            } else {
                s.skip_to_oword = 0;
                s.branch_taken = 1;
            }
            return INTERP_OK;
        case kElseif:
            // If nothing was being passed over, the branch above has just run to its end, so the
            // rest of the chain is passed over. Otherwise the condition counts only when no
            // earlier branch was taken.
            if (s.skip_to_oword != number)
                s.skip_to_oword = number;
            else if (s.branch_taken == 0 && s.condition_value != 0) {
                s.skip_to_oword = 0;
                s.branch_taken = 1;
            }
            return INTERP_OK;
        case kElse:
            if (s.branch_taken == 1)
                s.skip_to_oword = number;
            else if (s.skip_to_oword == number) {
                s.branch_taken = 1;
                s.skip_to_oword = 0;
            }
            return INTERP_OK;
        case kEndif:
            s.skip_to_oword = 0;
            // One flag serves all nesting levels. An inner if runs only inside a taken branch of
            // the outer one, so after the inner endif the flag must read 1, or the outer else
            // would run as well.
            s.branch_taken = 1;
            return INTERP_OK;
        case kBreak:
            if (IsRepeatLabel(number)) return Error(NCE_REPEAT_BREAK);
            s.skip_to_oword = number;
            return INTERP_OK;
        case kContinue:
            if (IsRepeatLabel(number)) return Error(NCE_REPEAT_BREAK);
            // When lines are already being passed over to this number, for instance after a break,
            // a continue met on the way must not turn that break into another pass.
            if (s.skip_to_oword != number) {
                s.skip_to_oword = number;
                s.continue_pending = 1;
            }
            return INTERP_OK;
        case kEndwhile:
            // Reached by passing over, this line ends the loop after a false condition or a break,
            // and goes back to the while line after a continue. Reached normally, it goes back for
            // the next test.
            if (s.skip_to_oword == number) {
                s.skip_to_oword = 0;
                if (s.continue_pending == 1) {
                    s.continue_pending = 0;
                    return jump_to_oword(number, false);
                }
                return INTERP_OK;
            }
            return jump_to_oword(number, false);
        case kReturn:
            if (s.call_level > 0) {
                s.skip_to_oword = 0;
                return return_from_call();
            }
            return INTERP_OK;
        case kRepeat: {
            s.skip_to_oword = 0;
            if (int status = record_oword(number)) return Pass(status);
            RepeatPasses& passes = repeats_[KeyOf(number, false)];
            // Back from the loop's end: the next pass.
            if (passes.jumpedBack) {
                passes.jumpedBack = false;
                return INTERP_OK;
            }
            // The count rounded to the nearest whole number; none passes
            // the body over up to the loop's end.
            const double count = std::round(std::min(s.condition_value, 1e15));
            passes.left = count >= 1 ? static_cast<int64_t>(count) - 1 : 0;
            if (count < 1) s.skip_to_oword = number;
            return INTERP_OK;
        }
        case kEndrepeat: {
            const auto found = repeats_.find(KeyOf(number, false));
            if (s.skip_to_oword == number) {
                s.skip_to_oword = 0;
                if (found != repeats_.end()) repeats_.erase(found);
                return INTERP_OK;
            }
            if (found == repeats_.end()) return Error(NCE_OWORD_NOT_RECORDED);
            if (found->second.left > 0) {
                found->second.left -= 1;
                found->second.jumpedBack = true;
                return jump_to_oword(number, false);
            }
            // Erasing the finished loop's entry lets the same loop, met again later, load its
            // count afresh.
            repeats_.erase(found);
            return INTERP_OK;
        }
        default:
            return INTERP_OK;
    }
}
