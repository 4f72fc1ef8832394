/*
 * Turns one calculator text into a double: the text is checked for length, normalised into a local
 * buffer and handed to the inherited EvaluateText. ReadName resolves constants and passes array
 * reads to ReadArrayElement, which calls EvaluateText again for its index texts. Errors travel in
 * errorCode_, which Evaluate resets before and after a run, while lastError_ keeps the outcome.
 * The math error record is cleared at both ends too, so one evaluation does not fail the next.
 */
#include "app/gerber/TCalcClass.h"

#include <cfenv>
#include <cstring>

#include "app/core/ProcessEnvironment.h"
#include "app/gerber/MathErrorRecord.h"

namespace {

struct NamedConstant {
    const char* name;
    double value;
};

// "mm" is 1 / 25.4 and "in" is 25.4, so 2*in gives 50.8 and 50.8*mm gives 2 again.
constexpr NamedConstant kConstants[] = {
    {"pi", 3.141592653589793},
    {"e", 2.718281828459045},
    {"mm", 0.03937007874015748},
    {"in", 25.4},
};

// The one array of the calculator: "my", one dimension of 13 elements that
// nothing writes.
constexpr int kMaxDimensions = 4;

// The elements lie flat with the last index running fastest; sizes past the given dimensions stay
// 0.
struct CalcArray {
    const char* name;
    int dimensions;  // at most kMaxDimensions
    int sizes[kMaxDimensions];
    double elements[13];
};

const CalcArray kArrays[] = {{"my", 1, {13}, {}}};

constexpr int kNameLength = 9;

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Case folding, blank shrinking and removal of a blank before a parenthesis;
// quoted runs are copied as they stand.  out holds strlen(in) + 1 characters.
void Normalise(const char* in, char* out) {
    // No character read writes more than one, so the output never outgrows the input. Leading
    // blanks and blanks after ";" are dropped: " Sin (PI )" becomes "sin(pi)".
    int o = 0;
    for (int i = 0; in[i];) {
        char c = in[i];
        if (c == '"' || c == '\'') {
            out[o++] = in[i++];
            while (in[i] && in[i] != c) out[o++] = in[i++];
            if (in[i]) out[o++] = in[i++];
            continue;
        }
        ++i;
        if (c == ' ' || c == '\t') {
            if (o > 0 && out[o - 1] != ' ' && out[o - 1] != ';') out[o++] = ' ';
        } else if (c >= 'A' && c <= 'Z') {
            out[o++] = static_cast<char>(c - 'A' + 'a');
        } else if ((c == '(' || c == ')') && o > 0 && out[o - 1] == ' ') {
            out[o - 1] = c;
        } else {
            out[o++] = c;
        }
    }
    out[o] = '\0';
}

}  // namespace

TCalcClass::TCalcClass(bool degrees) {
    SetAngleUnit(degrees);
}

bool TCalcClass::Evaluate(const char* text, double* result) {
    ClearMathError();
    errorCode_ = kCalcOk;
    InitFpuControlWord();
    double value = 0.0;
    bool good = true;
    if (text) {
        // The limit is tested first because the buffer below holds kMaxTextLength characters and
        // the terminator.
        if (std::strlen(text) > static_cast<size_t>(kMaxTextLength)) {
            errorCode_ = kCalcTextTooLong;
            good = false;
        } else {
            char normalised[kMaxTextLength + 1];
            Normalise(text, normalised);
            good = EvaluateText(normalised, &value) && errorCode_ == kCalcOk && GetMathError() == kMathErrorNone;
        }
    }
    *result = good ? value : 0.0;
    // A failure that set no code of its own, such as a recorded math error alone, is reported as
    // kCalcNoOperand.
    lastError_ = good ? kCalcOk : (errorCode_ != kCalcOk ? errorCode_ : kCalcNoOperand);
    ClearMathError();
    errorCode_ = kCalcOk;
    std::feclearexcept(FE_ALL_EXCEPT);
    return good;
}

// Returns false with errorCode_ untouched when no letter stands at *pos, and false with a code
// when a name is there but unknown. The whole run of name characters counts, so "pi2" is not "pi".
bool TCalcClass::ReadName(const char* text, int* pos, double* value) {
    int p = *pos;
    if (!(text[p] >= 'a' && text[p] <= 'z')) return false;
    int end = p;
    while (IsNameChar(text[end])) ++end;
    char name[kNameLength + 1];
    // Cutting a long name to kNameLength cannot make it match, since the known names have at most
    // two characters.
    int length = end - p < kNameLength ? end - p : kNameLength;
    std::memcpy(name, text + p, length);
    name[length] = '\0';
    // Normalise has removed a blank before the parenthesis, so looking at the very next character
    // is enough.
    if (text[end] == '(') {
        for (int a = 0; a < static_cast<int>(sizeof kArrays / sizeof kArrays[0]); ++a) {
            if (std::strcmp(kArrays[a].name, name) == 0) {
                *pos = end + 1;
                return ReadArrayElement(a, text, pos, value);
            }
        }
        errorCode_ = kCalcUnknownFunction;
        return false;
    }
    for (const NamedConstant& constant : kConstants) {
        if (std::strcmp(constant.name, name) == 0) {
            *value = constant.value;
            if (text[end] == ' ') ++end;
            *pos = end;
            return true;
        }
    }
    errorCode_ = kCalcUnknownName;
    return false;
}

// Expects *pos just behind the opening parenthesis and leaves it behind the closing one and one
// blank. For "my((1+2)*3)" the index text is "(1+2)*3", which selects element 9.
bool TCalcClass::ReadArrayElement(int array, const char* text, int* pos, double* value) {
    const CalcArray& table = kArrays[array];
    int p = *pos;
    int indices = 0;
    long position = 0;
    for (;;) {
        // The index runs up to the next "," or ")" at the top level.
        int q = p;
        int depth = 0;
        char quote = 0;
        for (; text[q]; ++q) {
            char c = text[q];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                // At depth 0 this parenthesis closes the array read itself, not a group inside the
                // index.
                if (depth == 0) break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        if (!text[q] || indices >= table.dimensions) {
            errorCode_ = kCalcIndexCount;
            return false;
        }
        // An index may hold another array read, as in my(my(0)), and each level puts a text buffer
        // on the stack; nesting_ bounds that recursion.
        if (nesting_ >= kMaxNesting) {
            errorCode_ = kCalcTooComplex;
            return false;
        }
        char indexText[kMaxTextLength + 1];
        int length = q - p;
        // The rewritten text may be longer than the text given.
        if (length > kMaxTextLength) {
            errorCode_ = kCalcTextTooLong;
            return false;
        }
        std::memcpy(indexText, text + p, length);
        indexText[length] = '\0';
        double index = 0.0;
        ++nesting_;
        bool good = EvaluateText(indexText, &index);
        // Counted down before the result is tested, so a failed index leaves nesting_ balanced.
        --nesting_;
        if (!good) return false;
        int size = table.sizes[indices];
        // Written as a negated range so that a NaN index is refused too. Fractions are cut later:
        // 12.9 passes for size 13 and selects element 12.
        if (!(index >= 0.0 && index < size)) {
            errorCode_ = kCalcIndexRange;
            return false;
        }
        // Row-major position: with sizes 2 and 5, indices 1 and 3 would give (0 + 1) * 5 = 5, then
        // (5 + 3) * 1 = 8.
        int next = (indices + 1 < table.dimensions && indices + 1 < kMaxDimensions) ? table.sizes[indices + 1] : 1;
        position = (position + static_cast<long>(index)) * next;
        ++indices;
        if (text[q] == ',') {
            p = q + 1;
            continue;
        }
        ++q;
        if (indices != table.dimensions) {
            errorCode_ = kCalcIndexCount;
            return false;
        }
        if (text[q] == ' ') ++q;
        *value = table.elements[position];
        *pos = q;
        return true;
    }
}
