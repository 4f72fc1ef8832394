/*
 * Runs math functions with errno cleared first and sorts what it reports into a per-thread kind,
 * which stays until cleared or replaced by a later error.
 */
#include "app/gerber/MathErrorRecord.h"

#include <cerrno>
#include <cmath>

namespace {

thread_local MathErrorKind lastMathError = kMathErrorNone;

double Recorded(double result, bool* raised) {
    int error = errno;
    if (error != EDOM && error != ERANGE) return result;
    if (error == EDOM) {
        lastMathError = kMathErrorDomain;
    } else {
        // ERANGE serves both ends of the range, so only an infinite result tells overflow from
        // underflow.
        lastMathError = std::isinf(result) ? kMathErrorOverflow : kMathErrorUnderflow;
    }
    if (raised) *raised = true;
    return result;
}

}  // namespace

MathErrorKind GetMathError() {
    return lastMathError;
}

void ClearMathError() {
    lastMathError = kMathErrorNone;
}

double CallMath(double (*function)(double), double x, bool* raised) {
    // A successful call need not reset errno, so an old error would be counted again.
    errno = 0;
    return Recorded(function(x), raised);
}

double CallMath2(double (*function)(double, double), double x, double y, bool* raised) {
    errno = 0;
    return Recorded(function(x, y), raised);
}
