/*
 * Evaluates one aperture-macro text in three steps: a compacted copy is made, an assignment head
 * "$n=" is split off, and the rest goes to the inherited EvaluateText. ReadName supplies variables
 * from variables_, the state that assignments change and later texts on the same object read.
 */
#include "app/gerber/TCalcClassGerber.h"

#include <cstring>

TCalcClassGerber::TCalcClassGerber(const double* parameters, int count) {
    SetParameters(parameters, count);
}

// Writes all the variables, so results of earlier assignments are lost as well. Three values fill
// $1 to $3 and set $4 to $64 to 0.
void TCalcClassGerber::SetParameters(const double* parameters, int count) {
    if (!parameters || count < 0) count = 0;
    if (count > kVariableCount) count = kVariableCount;
    for (int i = 0; i < kVariableCount; ++i) variables_[i] = i < count ? parameters[i] : 0.0;
}

bool TCalcClassGerber::Evaluate(const char* text, double* result) {
    // Saved because *result is overwritten before the variable is set; the caller must therefore
    // initialise it.
    double onEntry = *result;
    errorCode_ = kCalcOk;
    if (!text) {
        *result = 0.0;
        lastError_ = kCalcOk;
        return true;
    }
    // Room for the 247 characters, the appended "+0" and the terminator.
    char prepared[kMaxGerberText + 3];
    int length = 0;
    for (const char* p = text; *p && p - text < kMaxGerberText; ++p) {
        char c = *p;
        if (c == ' ' || c == '\t') continue;
        prepared[length++] = (c == 'x' || c == 'X') ? '*' : c;
    }
    prepared[length++] = '+';
    prepared[length++] = '0';
    prepared[length] = '\0';

    const char* expression = prepared;
    int target = 0;
    // The appended "+0" keeps the look-ahead inside the written text. "$12=5" gives n = 12 and the
    // expression "5+0"; a head with $0 or $65 is left in place and evaluated as part of the text.
    if (prepared[0] == '$' && prepared[1] >= '0' && prepared[1] <= '9') {
        int n = prepared[1] - '0';
        int at = 2;
        if (prepared[2] >= '0' && prepared[2] <= '9') n = n * 10 + (prepared[at++] - '0');
        if (prepared[at] == '=' && n >= 1 && n <= kVariableCount) {
            target = n;
            expression = prepared + at + 1;
        }
    }
    double value = 0.0;
    bool good = EvaluateText(expression, &value) && errorCode_ == kCalcOk;
    *result = good ? value : 0.0;
    // Stored after the evaluation, so "$1=$1+2" reads the old $1. If *result held 0.5, "$3=$99"
    // fails and sets $3 to 0.5.
    if (target) variables_[target - 1] = good ? value : onEntry;
    lastError_ = good ? kCalcOk : (errorCode_ != kCalcOk ? errorCode_ : kCalcNoOperand);
    errorCode_ = kCalcOk;
    return good;
}

bool TCalcClassGerber::ReadName(const char* text, int* pos, double* value) {
    int p = *pos;
    if (text[p] != '$') return false;
    int end = p + 1;
    while (text[end] >= '0' && text[end] <= '9') ++end;
    // Only "$1" .. "$64" as written, without leading zeros, name a variable.
    int digits = end - p - 1;
    int n = 0;
    // Any other form leaves n at 0 for the range check below, and the two-digit limit keeps n from
    // overflowing.
    if (digits >= 1 && digits <= 2 && text[p + 1] != '0') {
        for (int i = p + 1; i < end; ++i) n = n * 10 + (text[i] - '0');
    }
    if (n < 1 || n > kVariableCount) {
        errorCode_ = kCalcUnknownName;
        return false;
    }
    *value = variables_[n - 1];
    *pos = end;
    return true;
}
