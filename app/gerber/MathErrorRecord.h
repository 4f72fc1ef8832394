#pragma once
// The record of math-library errors.  Math functions of the evaluators go
// through CallMath, which notes a domain or range error here instead of
// letting it show anywhere; the calculator looks at the record after an
// evaluation and fails when it is set.  The record belongs to the calling
// thread, as the library's own error number does, so an evaluation on one
// thread never sees an error raised on another.

enum MathErrorKind : int {
    kMathErrorNone = 0,
    kMathErrorDomain = 1,
    kMathErrorOverflow = 2,
    kMathErrorUnderflow = 3,
};

MathErrorKind GetMathError();
void ClearMathError();

// Runs one math-library call and records its error, if any; *raised (when
// given) is set when this call reported one and left alone otherwise.
double CallMath(double (*function)(double), double x, bool* raised = nullptr);
double CallMath2(double (*function)(double, double), double x, double y, bool* raised = nullptr);
