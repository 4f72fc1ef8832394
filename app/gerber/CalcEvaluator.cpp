/*
 * Turns a formula text into one number in two phases. EvaluateText checks the length, rewrites
 * signs and counts parentheses, then Tokenize fills a TokenList on the stack. EvaluateSegment and
 * ReduceSegment shrink that list in place until only the end code and its value remain. Inner
 * groups are handled first: each one folds its result into the open token before it, which then
 * acts as an ordinary operator of the enclosing segment. Failures return false with the reason in
 * errorCode_, while names and the differing arithmetic rules are left to the virtual hooks.
 */
#include "app/gerber/CalcEvaluator.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/gerber/MathErrorRecord.h"

namespace {

constexpr int kEndCode = 0;
constexpr int kFirstBinary = 2;
constexpr int kLastBinary = 19;
constexpr int kFirstOpen = 20;
constexpr int kLastOpen = 55;
// Lies above all 56 token codes, so it can be or-ed onto a binary operator and masked off again.
// It says that the operand stored with that operator was followed by ")".
constexpr int kClosedGroupBit = 0x8000;

struct TokenText {
    const char* text;
    int priority;
};

// Indexed by token code.  Binary operators are tried in code order so that a
// two-character operator wins over its one-character prefix.
constexpr TokenText kTokens[56] = {
    {"", 7},        {")", 8},         {"+", 17},      {"-", 17},      {"*", 18},      {"/", 18},      {"^", 19},
    {"<=", 15},     {"=<", 15},       {"<", 15},      {">=", 15},     {"=>", 15},     {">", 15},      {"==", 14},
    {"!=", 14},     {"&&", 10},       {"||", 9},      {"&", 13},      {"|", 11},      {"~", 12},      {"(", 20},
    {"sin(", 20},   {"cos(", 20},     {"tan(", 20},   {"log(", 20},   {"exp(", 20},   {"log10(", 20}, {"sqrt(", 20},
    {"int(", 20},   {"acos(", 20},    {"asin(", 20},  {"atan(", 20},  {"!(", 20},     {"cosh(", 20},  {"sinh(", 20},
    {"tanh(", 20},  {"freemem(", 20}, {"abs(", 20},   {"rnd(", 20},   {"sinc(", 20},  {"cot(", 20},   {"coth(", 20},
    {"asinh(", 20}, {"acosh(", 20},   {"atanh(", 20}, {"acoth(", 20}, {"acot(", 20},  {"sec(", 20},   {"csc(", 20},
    {"acsc(", 20},  {"asec(", 20},    {"sech(", 20},  {"csch(", 20},  {"acsch(", 20}, {"asech(", 20}, {"fact(", 20},
};

// The order must match kTokens from index 20 on: Tokenize stores table indices and ApplyFunction
// switches on these names. A new function needs its place in both, and kLastOpen and the table
// size must follow.
enum OpenCode {
    kGroup = 20,
    kSin,
    kCos,
    kTan,
    kLog,
    kExp,
    kLog10,
    kSqrt,
    kInt,
    kAcos,
    kAsin,
    kAtan,
    kNot,
    kCosh,
    kSinh,
    kTanh,
    kFreemem,
    kAbs,
    kRnd,
    kSinc,
    kCot,
    kCoth,
    kAsinh,
    kAcosh,
    kAtanh,
    kAcoth,
    kAcot,
    kSec,
    kCsc,
    kAcsc,
    kAsec,
    kSech,
    kCsch,
    kAcsch,
    kAsech,
    kFact
};

// A code carrying kClosedGroupBit falls outside this range, so a closed operator is not mistaken
// for an open token.
bool IsOpenCode(int code) {
    return code >= kFirstOpen && code <= kLastOpen;
}

int Priority(int code) {
    return kTokens[code & ~kClosedGroupBit].priority;
}

// Length of the token text standing at text, or 0.
int MatchToken(const char* text, int code) {
    const char* token = kTokens[code].text;
    size_t length = std::strlen(token);
    return std::strncmp(text, token, length) == 0 ? static_cast<int>(length) : 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Truncation toward zero into 32 bits as the x86 conversion does it: values
// that do not fit (and NaN) give the "integer indefinite" 0x80000000.
int32_t TruncateToInt32(double value) {
    // The lower bound is one below INT32_MIN because truncation comes afterwards: -2147483648.9
    // still fits. Testing first matters, as an out-of-range cast is undefined in C++. NaN fails
    // both comparisons and takes the early return.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Sign rewrite: a unary sign only at the start or after "(", and every ")"
// outside a "$" segment followed by an operator.  out holds at least
// 3 * strlen(in) + 4 characters.
void RewriteSigns(const char* in, char* out) {
    // The grammar has no unary sign, so "-2^2" becomes "0-2^2" and gives -4. A leading "+" is
    // dropped before the "-" test, so "+-5" becomes "0-5".
    int i = 0;
    int o = 0;
    if (in[i] == '+') ++i;
    if (in[i] == '-') {
        out[o++] = '0';
        out[o++] = '-';
        ++i;
    }
    bool endedInsideSegment = false;
    while (in[i]) {
        char c = in[i];
        // A "$" segment is copied unchanged up to the ")" that brings its depth to zero or below,
        // or to the end of the text. Quoted runs inside it are copied whole so that their
        // parentheses don't count.
        if (c == '$') {
            int depth = 0;
            bool closed = false;
            while (in[i] && !closed) {
                char s = in[i];
                if (s == '"') {
                    out[o++] = in[i++];
                    while (in[i] && in[i] != '"') out[o++] = in[i++];
                    if (in[i]) out[o++] = in[i++];
                    continue;
                }
                out[o++] = s;
                ++i;
                if (s == '(') {
                    ++depth;
                } else if (s == ')' && --depth <= 0) {
                    if (in[i] == ' ') out[o++] = in[i++];
                    closed = true;
                }
            }
            endedInsideSegment = !closed;
            continue;
        }
        endedInsideSegment = false;
        if (c == '(' && in[i + 1] == '+') {
            out[o++] = '(';
            i += 2;
        } else if (c == '(' && in[i + 1] == '-') {
            out[o++] = '(';
            out[o++] = '0';
            out[o++] = '-';
            i += 2;
        } else if (c == ')' && in[i + 1] == ')') {
            // Tokenize takes only one ")" per operand and wants an operator after it. Adding "+0"
            // satisfies both without changing the value: "((-1))" becomes "((0-1)+0)+0". Only the
            // first ")" is consumed here, so the second is examined again with what follows it.
            out[o++] = ')';
            out[o++] = '+';
            out[o++] = '0';
            ++i;
        } else {
            out[o++] = c;
            ++i;
        }
    }
    if (!endedInsideSegment) {
        // One trailing blank is dropped first so that a final ")" before it is still seen and gets
        // its "+0".
        if (o > 0 && out[o - 1] == ' ') --o;
        if (o > 0 && out[o - 1] == ')') {
            out[o++] = '+';
            out[o++] = '0';
        }
    }
    out[o] = '\0';
}

// "(" and ")" counted outside quoted runs.
bool ParenthesesBalance(const char* text) {
    int open = 0;
    int close = 0;
    char quote = 0;
    for (const char* p = text; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else if (*p == '(') {
            ++open;
        } else if (*p == ')') {
            ++close;
        }
    }
    return open == close;
}

}  // namespace

// Two parallel arrays. For a binary operator at index i, values[i] is its left operand and
// values[i + 1] its right one; the end code holds the last operand, and an open token holds a
// placeholder 0. "1+2" is stored as codes 2, 0 with values 1, 2.
struct CalcEvaluator::TokenList {
    int codes[kMaxTokens];
    double values[kMaxTokens];
    int count = 0;

    bool Append(int code, double value) {
        if (count >= kMaxTokens) return false;
        codes[count] = code;
        values[count] = value;
        ++count;
        return true;
    }
    // Removes code `codeIndex` and value `valueIndex` (the rest moves up).
    void Remove(int codeIndex, int valueIndex) {
        // The indices differ when a binary operator is reduced: its code goes, but the value
        // removed is the right operand one place further on. The ranges overlap, hence memmove.
        std::memmove(&codes[codeIndex], &codes[codeIndex + 1], sizeof(int) * (count - codeIndex - 1));
        std::memmove(&values[valueIndex], &values[valueIndex + 1], sizeof(double) * (count - valueIndex - 1));
        --count;
    }
};

// Affects later evaluations only through angleFactor_, which ApplyFunction reads on each call.
void CalcEvaluator::SetAngleUnit(bool degrees) {
    angleFactor_ = degrees ? 0.017453292519943295 : 1.0;
    angleMode_ = degrees ? 2 : 1;
}

bool CalcEvaluator::EvaluateText(const char* text, double* result) {
    *result = 0.0;
    size_t length = std::strlen(text);
    // Must come before the rewrite, since the fixed buffer below is sized for the worst growth of
    // a text of this length.
    if (length > static_cast<size_t>(kMaxTextLength)) {
        errorCode_ = kCalcTextTooLong;
        return false;
    }
    char rewritten[3 * kMaxTextLength + 8];
    RewriteSigns(text, rewritten);
    if (!ParenthesesBalance(rewritten)) {
        errorCode_ = kCalcUnbalanced;
        return false;
    }
    // Also reached by a lone "+", which the rewrite reduces to nothing; the result is then the 0
    // set at the start.
    if (rewritten[0] == '\0') return true;
    TokenList list;
    if (!Tokenize(rewritten, list)) return false;
    return EvaluateSegment(list, 0, 0, result);
}

// Each pass reads either one open token, or an operand with an optional ")" and the operator or
// end after it. A successful list therefore always ends with kEndCode, which ReduceSegment relies
// on when it reads the value after an operator.
bool CalcEvaluator::Tokenize(const char* text, TokenList& list) {
    int p = 0;
    for (;;) {
        // Cleared on each pass so that, after a failed ReadOperand, a code still at kCalcOk means
        // no specific reason was given and kCalcNoOperand is filled in.
        errorCode_ = kCalcOk;
        int matched = 0;
        int code = kFirstOpen;
        for (; code <= kLastOpen && !matched; ++code) matched = MatchToken(text + p, code);
        if (matched) {
            // The loop increments code once more after the match, so the matched token is code -
            // 1. The same holds for the binary operators below.
            if (!list.Append(code - 1, 0.0)) {
                errorCode_ = kCalcTooComplex;
                return false;
            }
            p += matched;
            if (text[p] == ' ') ++p;
            continue;
        }
        double operand = 0.0;
        if (!ReadOperand(text, &p, &operand)) {
            if (errorCode_ == kCalcOk) errorCode_ = kCalcNoOperand;
            return false;
        }
        int flags = 0;
        // The ")" is not stored as a token of its own; it travels as a flag on the operator that
        // follows. In "(1+2)*3" the operand 2 is stored with "*" plus kClosedGroupBit.
        if (text[p] == ')') {
            ++p;
            if (text[p] == ' ') ++p;
            flags = kClosedGroupBit;
        }
        matched = 0;
        code = kFirstBinary;
        for (; code <= kLastBinary && !matched; ++code) matched = MatchToken(text + p, code);
        if (matched) {
            if (!list.Append((code - 1) | flags, operand)) {
                errorCode_ = kCalcTooComplex;
                return false;
            }
            p += matched;
            if (text[p] == ' ') ++p;
            continue;
        }
        if (flags) {
            errorCode_ = kCalcNoOperatorAfterParen;
            return false;
        }
        if (text[p] != '\0') {
            errorCode_ = kCalcTextLeft;
            return false;
        }
        if (!list.Append(kEndCode, operand)) {
            errorCode_ = kCalcTooComplex;
            return false;
        }
        return true;
    }
}

bool CalcEvaluator::ReadOperand(const char* text, int* pos, double* value) {
    int p = *pos;
    while (text[p] == ' ') ++p;
    char c = text[p];
    if (c == '\'') {
        // Exactly one character is allowed between the quotes; 'A' gives 65. Testing for the
        // terminator first keeps the read of text[p + 2] inside the text.
        if (text[p + 1] == '\0' || text[p + 2] != '\'') {
            errorCode_ = kCalcLiteralOpen;
            return false;
        }
        *value = static_cast<unsigned char>(text[p + 1]);
        *pos = p + 3;
        return true;
    }
    if (c == '%' && ReadsRadixNumbers() && (text[p + 1] == 'h' || text[p + 1] == 'b' || text[p + 1] == 'o')) {
        unsigned base = text[p + 1] == 'h' ? 16 : text[p + 1] == 'b' ? 2 : 8;
        p += 2;
        uint32_t number = 0;
        int digits = 0;
        for (;; ++p, ++digits) {
            char d = text[p];
            unsigned digit;
            if (IsDigit(d)) {
                digit = static_cast<unsigned>(d - '0');
            } else if (d >= 'a' && d <= 'f') {
                digit = static_cast<unsigned>(d - 'a' + 10);
            } else {
                break;
            }
            // A digit too large for the base ends the number instead of failing it: "%b12" reads 1
            // and leaves "2" for Tokenize to reject. Only lower-case hex digits are read, and
            // values beyond 32 bits wrap modulo 2^32.
            if (digit >= base) break;
            number = number * base + digit;
        }
        // No error code is set here, so Tokenize reports kCalcNoOperand.
        if (digits == 0) return false;
        if (text[p] == ' ') ++p;
        *value = number;
        *pos = p;
        return true;
    }
    if (IsDigit(c) || (c == '.' && IsDigit(text[p + 1]))) {
        int q = p;
        if (c == '.') {
            // A number that begins with "." reads its first digits as the
            // integer part and may take one more ".".
            ++q;
            while (IsDigit(text[q])) ++q;
        } else {
            while (IsDigit(text[q])) ++q;
        }
        if (text[q] == '.') {
            ++q;
            while (IsDigit(text[q])) ++q;
        }
        if (text[q] == 'e') {
            int r = q + 1;
            if (text[r] == '+' || text[r] == '-') ++r;
            // The "e" belongs to the number only if digits follow. "2e" reads 2 and leaves "e",
            // which ends as kCalcTextLeft.
            if (IsDigit(text[r])) {
                while (IsDigit(text[r])) ++r;
                q = r;
            }
        }
        double number = 0.0;
        auto converted = std::from_chars(text + p, text + q, number);
        if (converted.ec == std::errc::result_out_of_range) {
            // As strtod: an exponent too large overflows to infinity, one
            // too small underflows to 0.
            const char* exponent = static_cast<const char*>(std::memchr(text + p, 'e', q - p));
            number = (exponent && exponent[1] != '-') ? HUGE_VAL : 0.0;
        }
        if (text[q] == ' ') ++q;
        *value = number;
        *pos = q;
        return true;
    }
    *pos = p;
    return ReadName(text, pos, value);
}

// Index of the first token of highest priority in the open segment that
// starts at the cursor (the segment ends at the end code or a closed group).
int CalcEvaluator::HighestPriorityToken(const TokenList& list, int cursor) const {
    int highest = cursor;
    int best = -1;
    for (int i = cursor; i < list.count; ++i) {
        int code = list.codes[i];
        // The operator on a closed group belongs to the enclosing segment, so it takes no part in
        // this comparison. If the cursor itself stands on such a token or on the end code, the
        // cursor is returned, which tells ReduceSegment that a single value is left.
        if (code == kEndCode || (code & kClosedGroupBit)) break;
        // The strict comparison keeps the leftmost of equal priorities, making all operators
        // left-associative: "8-3-2" gives 3 and "2^3^2" gives 64.
        if (Priority(code) > best) {
            best = Priority(code);
            highest = i;
        }
    }
    return highest;
}

// Open tokens have the highest priority, so they are resolved one by one before any operator of
// this segment is applied. Each recursion starts just behind an open token and shortens the list,
// so the segment must be searched again afterwards.
bool CalcEvaluator::EvaluateSegment(TokenList& list, int cursor, int depth, double* result) {
    if (depth > kMaxTokens) {
        errorCode_ = kCalcTooComplex;
        return false;
    }
    for (;;) {
        int highest = HighestPriorityToken(list, cursor);
        if (highest >= list.count) {
            errorCode_ = kCalcUnmatchedParen;
            return false;
        }
        if (!IsOpenCode(list.codes[highest])) return ReduceSegment(list, cursor, result);
        // Not used afterwards: the group's value comes back through the list, in the slot of the
        // open token.
        double inner = 0.0;
        if (!EvaluateSegment(list, highest + 1, depth + 1, &inner)) return false;
        // The group's closing ")" turns the open token into an operator; an
        // open token still standing was never closed.
        if (IsOpenCode(list.codes[highest])) {
            errorCode_ = kCalcUnmatchedParen;
            return false;
        }
    }
}

// Expects a segment without open tokens. For "(1+2)*3" with the cursor at 1, "+" leaves 3 on the
// closed "*"; that 3 then moves into the "(" slot, which becomes a plain "*", and the outer
// segment computes 3*3.
bool CalcEvaluator::ReduceSegment(TokenList& list, int cursor, double* result) {
    for (;;) {
        int highest = HighestPriorityToken(list, cursor);
        if (highest >= list.count) {
            errorCode_ = kCalcUnmatchedParen;
            return false;
        }
        int code = list.codes[highest];
        if (code == kEndCode) {
            *result = list.values[highest];
            return true;
        }
        if (code & kClosedGroupBit) {
            // A closed group needs the token that opened it directly before the segment. At cursor
            // 0 there is none, and the test also prevents a read before the array.
            if (cursor < 1 || !IsOpenCode(list.codes[cursor - 1])) {
                errorCode_ = kCalcUnmatchedParen;
                return false;
            }
            // The function must be applied before the next line overwrites its code with the
            // operator that followed the ")".
            list.values[cursor - 1] = ApplyFunction(list.codes[cursor - 1], list.values[highest]);
            list.codes[cursor - 1] = code & ~kClosedGroupBit;
            list.Remove(highest, highest);
            *result = list.values[cursor - 1];
            return true;
        }
        list.values[highest] = ApplyBinary(code, list.values[highest], list.values[highest + 1]);
        list.Remove(highest, highest + 1);
    }
}

// The case numbers are indices into kTokens. Both operands are already evaluated, so "&&" and "||"
// do not short-circuit; comparisons yield 1 or 0.
double CalcEvaluator::ApplyBinary(int code, double a, double b) const {
    switch (code) {
        case 2:
            return a + b;
        case 3:
            return a - b;
        case 4:
            return a * b;
        case 5:
            // Only the divisor is tested, so with the hook on 0/0 gives 0 as well.
            return (b == 0.0 && DivisionByZeroGivesZero()) ? 0.0 : a / b;
        case 6: {
            bool raised = false;
            double value = CallMath2(std::pow, a, b, &raised);
            return (raised && ZeroAfterMathError()) ? 0.0 : value;
        }
        case 7:
        case 8:
            return a <= b ? 1.0 : 0.0;
        case 9:
            return a < b ? 1.0 : 0.0;
        case 10:
        case 11:
            return a >= b ? 1.0 : 0.0;
        case 12:
            return a > b ? 1.0 : 0.0;
        case 13:
            return a == b ? 1.0 : 0.0;
        case 14:
            return a != b ? 1.0 : 0.0;
        case 15:
            return (a != 0.0 && b != 0.0) ? 1.0 : 0.0;
        case 16:
            return (a != 0.0 || b != 0.0) ? 1.0 : 0.0;
        case 17:
            return TruncateToInt32(a) & TruncateToInt32(b);
        case 18:
            return TruncateToInt32(a) | TruncateToInt32(b);
        // "~" is a binary exclusive or: 5~1 gives 4. As with "&" and "|", fractions are cut off
        // first and the 32-bit result is signed.
        case 19:
            return TruncateToInt32(a) ^ TruncateToInt32(b);
        default:
            return 0.0;
    }
}

// The angle factor multiplies the argument of the circular functions and divides the result of
// their inverses; the hyperbolic ones ignore it. In degrees, sin(30) passes about 0.5236 to the
// library and gives 0.5. Divisions written out here are plain floating point, as
// DivisionByZeroGivesZero governs only the "/" operator.
double CalcEvaluator::ApplyFunction(int code, double x) const {
    const double k = angleFactor_;
    bool raised = false;
    auto m = [&raised](double (*function)(double), double v) { return CallMath(function, v, &raised); };
    double value = 0.0;
    switch (code) {
        case kGroup:
            value = x;
            break;
        case kSin:
            value = m(std::sin, x * k);
            break;
        case kCos:
            value = m(std::cos, x * k);
            break;
        case kTan:
            value = m(std::tan, x * k);
            break;
        case kSinc: {
            double y = x * k;
            value = m(std::sin, y) / y;
            break;
        }
        case kCot:
            value = 1.0 / m(std::tan, x * k);
            break;
        case kSec:
            value = 1.0 / m(std::cos, x * k);
            break;
        case kCsc:
            value = 1.0 / m(std::sin, x * k);
            break;
        case kAcos:
            value = m(std::acos, x) / k;
            break;
        case kAsin:
            value = m(std::asin, x) / k;
            break;
        case kAtan:
            value = m(std::atan, x) / k;
            break;
        case kAcot:
            value = m(std::atan, 1.0 / x) / k;
            break;
        case kAsec:
            value = m(std::acos, 1.0 / x) / k;
            break;
        case kAcsc:
            value = m(std::asin, 1.0 / x) / k;
            break;
        case kLog:
            value = m(std::log, x);
            break;
        case kLog10:
            value = m(std::log10, x);
            break;
        case kExp:
            value = m(std::exp, x);
            break;
        case kSqrt:
            value = m(std::sqrt, x);
            break;
        case kInt:
            // Rounds down, unlike the truncation used by the bit operators: int(-2.5) gives -3.
            value = std::floor(x);
            break;
        case kAbs:
            value = std::fabs(x);
            break;
        case kNot:
            value = x == 0.0 ? 1.0 : 0.0;
            break;
        case kCosh:
            value = m(std::cosh, x);
            break;
        case kSinh:
            value = m(std::sinh, x);
            break;
        case kTanh:
            value = m(std::tanh, x);
            break;
        case kCoth:
            value = 1.0 / m(std::tanh, x);
            break;
        case kSech:
            value = 1.0 / m(std::cosh, x);
            break;
        case kCsch:
            value = 1.0 / m(std::sinh, x);
            break;
        case kAsinh:
            // The inverse hyperbolic functions are built from logarithms and square roots, so an
            // error in either library call is reported through raised.
            value = m(std::log, x + m(std::sqrt, x * x + 1.0));
            break;
        case kAcosh:
            value = m(std::log, x + m(std::sqrt, x * x - 1.0));
            break;
        case kAtanh:
            value = 0.5 * m(std::log, (x + 1.0) / (1.0 - x));
            break;
        case kAcoth:
            value = 0.5 * m(std::log, (x + 1.0) / (x - 1.0));
            break;
        case kAcsch: {
            double y = 1.0 / x;
            value = m(std::log, y + m(std::sqrt, y * y + 1.0));
            break;
        }
        case kAsech: {
            double y = 1.0 / x;
            value = m(std::log, y + m(std::sqrt, y * y - 1.0));
            break;
        }
        case kRnd:
            // Keeps 15 bits of std::rand, so the factor runs from 0 to 1 with both ends included.
            // The generator's state is shared by the whole process and is not seeded here.
            value = (std::rand() & 0x7fff) * (1.0 / 32767.0) * x;
            break;
        case kFreemem:
            // A fixed value; the argument is evaluated but has no influence.
            value = 1048576.0;
            break;
        case kFact: {
            value = 1.0;
            // The product is infinite from 171 on; stop there rather than
            // loop over a huge count.
            double n = std::trunc(x);
            // The fraction is cut off, so fact(3.9) gives 6. Anything below 2, negative values
            // included, skips the loop and gives 1.
            for (double i = 2.0; i <= n && std::isfinite(value); i += 1.0) value *= i;
            break;
        }
        default:
            value = 0.0;
            break;
    }
    return (raised && ZeroAfterMathError()) ? 0.0 : value;
}
