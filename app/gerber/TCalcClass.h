#pragma once
// The calculator's evaluator: case-insensitive text with blanks, the
// constants "pi", "e", "mm" and "in", one array "my" of 13 zeros, and
// "%h"/"%b"/"%o" numbers.  A division by zero gives the floating-point
// result; a math-library error (sqrt(-1), log(0), exp(1000)) fails the
// evaluation.

#include "app/gerber/CalcEvaluator.h"

class TCalcClass : public CalcEvaluator {
public:
    explicit TCalcClass(bool degrees);

    // True with the value, or false with 0.  A null text gives 0 and true.
    bool Evaluate(const char* text, double* result);

protected:
    bool ReadName(const char* text, int* pos, double* value) override;
    bool ReadsRadixNumbers() const override { return true; }
    bool DivisionByZeroGivesZero() const override { return false; }
    bool ZeroAfterMathError() const override { return false; }

private:
    bool ReadArrayElement(int array, const char* text, int* pos, double* value);
};
