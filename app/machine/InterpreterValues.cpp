// Values of words: plain numbers, parameter references, bracketed
// expressions with six precedence levels (left to right within a level) and
// function calls.  The line is the cleaned text: lower case, no blanks.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/machine/Interpreter.h"

namespace {

// Turns the text of a word's value into a double and moves the caller's position past it.
// read_value picks a reader by the first character, and the readers call each other recursively,
// so parameter numbers, operands and arguments can themselves be expressions. read_operator and
// apply_operator serve the loop in read_expression, which orders the work by Precedence. Parameter
// values are read from s_ and not changed here. A nonzero status is passed up at once; the
// position may have moved by then.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerRadian = 180 * (1 / kPi);
constexpr double kRadiansPerDegree = kPi * (1 / 180.0);

// kEnd is ranked by Precedence but not computed by apply_operator. An operator left out of
// Precedence would rank with kPower.
enum Operator {
    kEnd,  // "]"
    kAnd,
    kOr,
    kXor,
    kEq,
    kNe,
    kLt,
    kLe,
    kGt,
    kGe,
    kPlus,
    kMinus,
    kTimes,
    kDivide,
    kModulo,
    kPower,
};

// A higher rank binds tighter: 1lt2and3lt4 compares twice before the and. kEnd ranks below the
// rest, so a closing bracket forces out the operations still pending in read_expression.
int Precedence(int op) {
    switch (op) {
        case kEnd:
            return 1;
        case kAnd:
        case kOr:
        case kXor:
            return 2;
        case kEq:
        case kNe:
        case kLt:
        case kLe:
        case kGt:
        case kGe:
            return 3;
        case kPlus:
        case kMinus:
            return 4;
        case kTimes:
        case kDivide:
        case kModulo:
            return 5;
        default:
            return 6;
    }
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A double that may become an int32 without undefined behaviour.
bool FitsInt32(double value) {
    // A NaN fails these comparisons and so is refused too.
    return value >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
           value <= static_cast<double>(std::numeric_limits<int32_t>::max());
}

}  // namespace

// A letter here starts a function name; operator words are taken by read_operator, where an
// operator is due. A sign belongs to a plain number only: -5 is read, but -[5] and -#1 fail in
// read_plain_number for want of digits.
int Interpreter::read_value(const char* line, int* position, double* result) {
    const char c = line[*position];
    if (c == '\0') return Error(NCE_LINE_ENDS_BEFORE_VALUE);
    int status;
    if (c == '#')
        status = read_parameter(line, position, result);
    else if (c == '[')
        status = read_expression(line, position, result);
    else if (c >= 'a' && c <= 'z')
        status = read_function(line, position, result);
    else
        status = read_plain_number(line, position, result);
    if (status != INTERP_OK) return Pass(status);
    // An infinite or undefined value would reach the machine as a move to
    // nowhere.
    if (!std::isfinite(*result)) return Error(NCE_VALUE_NOT_FINITE);
    return INTERP_OK;
}

// Takes an optional sign, digits and at most one point, but no exponent. The scan stops at the
// first character that does not fit and leaves it to the caller: 12.5eq3 gives 12.5 with the
// position on eq.
int Interpreter::read_plain_number(const char* line, int* position, double* result) {
    int start = *position;
    const char c = line[start];
    if (c != '+' && c != '-' && c != '.' && (c < '0' || c > '9')) return Error(NCE_BAD_NUMBER_START);
    // std::from_chars accepts a leading minus but no plus, so the text handed to it starts behind
    // the plus.
    if (c == '+') ++start;
    int end = c == '+' || c == '-' ? start + (c == '-') : start;
    bool point = false, digit = false;
    for (;; ++end) {
        const char d = line[end];
        if (d >= '0' && d <= '9')
            digit = true;
        else if (d == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digit) return Error(NCE_NUMBER_WITHOUT_DIGITS);
    double value = 0;
    const auto converted = std::from_chars(line + start, line + end, value, std::chars_format::fixed);
    // A number too large for a double comes back as an error code and is refused here.
    if (converted.ec != std::errc() || converted.ptr != line + end) return Error(NCE_BAD_NUMBER_TEXT);
    *result = value;
    *position = end;
    return INTERP_OK;
}

// Accepts a value close to a whole number, so small calculation errors do no harm: 2.99995 gives
// 3, 2.00005 gives 2 and 2.5 is refused.
int Interpreter::read_integer(const char* line, int* position, int* result) {
    double value;
    if (int status = read_value(line, position, &value)) return Pass(status);
    // Out of the int32 range (or not a number): nothing sensible to round.
    if (!FitsInt32(std::floor(value)) || !FitsInt32(std::floor(value) + 1)) return Error(NCE_BAD_NUMBER_TEXT);
    // With the floor the fraction is not negative below zero either: -2.00005 has floor -3 and
    // fraction 0.99995, which gives -3 + 1 = -2. The check above covers floor + 1, so that
    // addition cannot overflow.
    const double n = std::floor(value);
    if (value - n > 0.9999)
        *result = static_cast<int>(n) + 1;
    else if (value - n > 0.0001)
        return Error(NCE_NOT_AN_INTEGER);
    else
        *result = static_cast<int>(n);
    return INTERP_OK;
}

// The number goes through read_value, which allows indirect access: with 7 in parameter 2, ##2
// reads parameter 7. An unbracketed number ends at the operator, so #2+1 reads parameter 2 and
// leaves +1, while #[2+1] reads parameter 3.
int Interpreter::read_parameter(const char* line, int* position, double* result) {
    ++*position;
    int number;
    if (int status = read_integer(line, position, &number)) return Pass(status);
    if (number < 1 || number >= kParameterCount) return Error(NCE_PARAMETER_RANGE);
    *result = s_->parameters[number];
    return INTERP_OK;
}

// The first letter selects the operator and its own error code, then the remaining letters are
// checked. The position moves only on success.
int Interpreter::read_operator(const char* line, int* position, int* op) {
    const char* at = line + *position;
    int length = 1;
    switch (at[0]) {
        case ']':
            *op = kEnd;
            break;
        case '\0':
            return Error(NCE_LINE_ENDS_BEFORE_OPERATOR);
        case '+':
            *op = kPlus;
            break;
        case '-':
            *op = kMinus;
            break;
        case '/':
            *op = kDivide;
            break;
        case '*':
            if (at[1] == '*')
                *op = kPower, length = 2;
            else
                *op = kTimes;
            break;
        case 'a':
            if (!StartsWith(at, "and")) return Error(NCE_BAD_OPERATOR_A);
            *op = kAnd, length = 3;
            break;
        case 'm':
            if (!StartsWith(at, "mod")) return Error(NCE_BAD_OPERATOR_M);
            *op = kModulo, length = 3;
            break;
        case 'o':
            if (!StartsWith(at, "or")) return Error(NCE_BAD_OPERATOR_O);
            *op = kOr, length = 2;
            break;
        case 'x':
            if (!StartsWith(at, "xor")) return Error(NCE_BAD_OPERATOR_X);
            *op = kXor, length = 3;
            break;
        case 'e':
            if (at[1] != 'q') return Error(NCE_BAD_OPERATOR_E);
            *op = kEq, length = 2;
            break;
        case 'n':
            if (at[1] != 'e') return Error(NCE_BAD_OPERATOR_N);
            *op = kNe, length = 2;
            break;
        case 'g':
            if (at[1] != 'e' && at[1] != 't') return Error(NCE_BAD_OPERATOR_G);
            *op = at[1] == 'e' ? kGe : kGt, length = 2;
            break;
        case 'l':
            if (at[1] != 'e' && at[1] != 't') return Error(NCE_BAD_OPERATOR_L);
            *op = at[1] == 'e' ? kLe : kLt, length = 2;
            break;
        default:
            return Error(NCE_UNKNOWN_OPERATOR);
    }
    *position += length;
    return INTERP_OK;
}

// Works in place: left is the first operand and receives the result, and it is unchanged on an
// error. For the logical operators any nonzero operand is true.
int Interpreter::apply_operator(double* left, int op, double right) {
    double& a = *left;
    const double b = right;
    switch (op) {
        case kDivide:
            if (b == 0.0) return Error(NCE_DIVISION_BY_ZERO);
            a = a / b;
            break;
        case kModulo:
            // std::fmod keeps the sign of the left operand, so a negative remainder is lifted by
            // the size of b: -7 mod 3 gives -1 and then 2.
            a = std::fmod(a, b);
            if (a < 0.0) a += std::fabs(b);
            break;
        case kPower:
            // A negative base has no real power for a fractional exponent: -8 to the power 0.5 is
            // refused, to the power 3 it gives -512.
            if (a < 0.0 && std::floor(b) != b) return Error(NCE_NEGATIVE_BASE_POWER);
            a = std::pow(a, b);
            break;
        case kTimes:
            a = a * b;
            break;
        case kPlus:
            a = a + b;
            break;
        case kMinus:
            a = a - b;
            break;
        case kAnd:
            a = (a != 0.0 && b != 0.0) ? 1.0 : 0.0;
            break;
        case kOr:
            a = (a != 0.0 || b != 0.0) ? 1.0 : 0.0;
            break;
        case kXor:
            a = ((a != 0.0) != (b != 0.0)) ? 1.0 : 0.0;
            break;
        case kLt:
            a = a < b ? 1.0 : 0.0;
            break;
        case kLe:
            a = a <= b ? 1.0 : 0.0;
            break;
        case kGt:
            a = a > b ? 1.0 : 0.0;
            break;
        case kGe:
            a = a >= b ? 1.0 : 0.0;
            break;
        case kEq:
            // Equality has a tolerance while the order comparisons are exact, so for 1.00005 and 1
            // both eq and gt give 1.
            a = std::fabs(a - b) < 0.0001 ? 1.0 : 0.0;
            break;
        case kNe:
            a = std::fabs(a - b) >= 0.0001 ? 1.0 : 0.0;
            break;
        default:
            return Error(NCE_UNKNOWN_OPERATION);
    }
    return INTERP_OK;
}

// Each stack place holds a value and the operator to its right. An operator that binds tighter
// than the one before waits one place higher; otherwise the pending operation is done first. In
// [1+2*3**2] the three operators wait at places 0 to 2, then the bracket releases 3**2 = 9, 2*9 =
// 18 and 1+18 = 19.
int Interpreter::read_expression(const char* line, int* position, double* result) {
    // Precedence rises strictly along the stack, so seven places suffice.
    double values[7];
    int operators[7];
    ++*position;  // "["
    if (int status = read_value(line, position, &values[0])) return Pass(status);
    // For a single value such as [5] this is already kEnd and the loop is skipped.
    if (int status = read_operator(line, position, &operators[0])) return Pass(status);
    int level = 0;
    while (operators[0] != kEnd) {
        if (int status = read_value(line, position, &values[level + 1])) return Pass(status);
        if (int status = read_operator(line, position, &operators[level + 1])) return Pass(status);
        if (Precedence(operators[level + 1]) > Precedence(operators[level])) {
            ++level;
            continue;
        }
        // Equal precedence is released too, which gives left to right: [10-4-3] is 3 and [2**3**2]
        // is 64.
        while (Precedence(operators[level + 1]) <= Precedence(operators[level])) {
            if (int status = apply_operator(&values[level], operators[level], values[level + 1])) return Pass(status);
            // The operator just read moves down beside the new value and is compared with the
            // place below. In [1+2*3-4] the minus releases 2*3 and then 1+6; in [1+2*3*4] the
            // second * binds tighter than +, so the level stays and the next value is read.
            operators[level] = operators[level + 1];
            if (level > 0 && Precedence(operators[level]) <= Precedence(operators[level - 1]))
                --level;
            else
                break;
        }
    }
    *result = values[0];
    return INTERP_OK;
}

// The argument must be in brackets. Angles are in degrees both ways: cos[60] is about 0.5 and
// acos[0.5] about 60. The result returns to read_value, which checks that it is finite.
int Interpreter::read_function(const char* line, int* position, double* result) {
    const char* at = line + *position;
    enum { kAbs, kAcos, kAsin, kAtan, kCos, kExp, kFix, kFup, kLn, kRound, kSin, kSqrt, kTan } function;
    int length;
    // Names are told apart by their first letters.
    if (StartsWith(at, "abs"))
        function = kAbs, length = 3;
    else if (StartsWith(at, "acos"))
        function = kAcos, length = 4;
    else if (StartsWith(at, "asin"))
        function = kAsin, length = 4;
    else if (StartsWith(at, "atan"))
        function = kAtan, length = 4;
    else if (StartsWith(at, "cos"))
        function = kCos, length = 3;
    else if (StartsWith(at, "exp"))
        function = kExp, length = 3;
    else if (StartsWith(at, "fix"))
        function = kFix, length = 3;
    else if (StartsWith(at, "fup"))
        function = kFup, length = 3;
    else if (StartsWith(at, "ln"))
        function = kLn, length = 2;
    else if (StartsWith(at, "round"))
        function = kRound, length = 5;
    else if (StartsWith(at, "sin"))
        function = kSin, length = 3;
    else if (StartsWith(at, "sqrt"))
        function = kSqrt, length = 4;
    else if (StartsWith(at, "tan"))
        function = kTan, length = 3;
    else {
        // Eight codes are counted up from NCE_UNKNOWN_FUNCTION_A, so they must stay consecutive in
        // the error list, in the order a, c, e, f, l, r, s, t.
        switch (at[0]) {
            case 'a':
                return Error(NCE_UNKNOWN_FUNCTION_A);
            case 'c':
                return Error(NCE_UNKNOWN_FUNCTION_A + 1);
            case 'e':
                return Error(NCE_UNKNOWN_FUNCTION_A + 2);
            case 'f':
                return Error(NCE_UNKNOWN_FUNCTION_A + 3);
            case 'l':
                return Error(NCE_UNKNOWN_FUNCTION_A + 4);
            case 'r':
                return Error(NCE_UNKNOWN_FUNCTION_A + 5);
            case 's':
                return Error(NCE_UNKNOWN_FUNCTION_A + 6);
            case 't':
                return Error(NCE_UNKNOWN_FUNCTION_A + 7);
            default:
                return Error(NCE_UNKNOWN_FUNCTION_OTHER);
        }
    }
    *position += length;
    if (line[*position] != '[') return Error(NCE_FUNCTION_WITHOUT_BRACKET);
    double value;
    if (int status = read_expression(line, position, &value)) return Pass(status);
    switch (function) {
        case kAbs:
            *result = std::fabs(value);
            break;
        case kAcos:
            if (value < -1.0 || value > 1.0) return Error(NCE_ACOS_RANGE);
            *result = std::acos(value) * kDegreesPerRadian;
            break;
        case kAsin:
            if (value < -1.0 || value > 1.0) return Error(NCE_ASIN_RANGE);
            *result = std::asin(value) * kDegreesPerRadian;
            break;
        case kAtan: {
            // The slash is part of the function and is consumed here, not read as a division.
            // std::atan2 uses the signs of both values to choose the quadrant: atan[1]/[-1] is
            // 135, not -45.
            if (line[*position] != '/') return Error(NCE_ATAN_WITHOUT_SLASH);
            ++*position;
            if (line[*position] != '[') return Error(NCE_ATAN_WITHOUT_BRACKET);
            double x;
            if (int status = read_expression(line, position, &x)) return Pass(status);
            *result = std::atan2(value, x) * kDegreesPerRadian;
            break;
        }
        case kCos:
            *result = std::cos(value * kRadiansPerDegree);
            break;
        case kExp:
            *result = std::exp(value);
            break;
        // fix goes down and fup goes up, below zero as well: fix[-2.5] is -3 and fup[-2.5] is -2.
        case kFix:
            *result = std::floor(value);
            break;
        case kFup:
            *result = std::ceil(value);
            break;
        case kLn:
            if (value <= 0.0) return Error(NCE_LN_NOT_POSITIVE);
            *result = std::log(value);
            break;
        case kRound: {
            // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3. The conversion to
            // int32_t also turns a negative zero, as from -0.2, into plain 0.
            const double rounded = std::trunc(value < 0 ? value - 0.5 : value + 0.5);
            if (!FitsInt32(rounded)) return Error(NCE_BAD_NUMBER_TEXT);
            *result = static_cast<int32_t>(rounded);
            break;
        }
        case kSin:
            *result = std::sin(value * kRadiansPerDegree);
            break;
        case kSqrt:
            if (value < 0.0) return Error(NCE_SQRT_NEGATIVE);
            *result = std::sqrt(value);
            break;
        case kTan:
            *result = std::tan(value * kRadiansPerDegree);
            break;
    }
    return INTERP_OK;
}
