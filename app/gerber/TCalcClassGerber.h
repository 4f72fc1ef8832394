#pragma once
// The aperture-macro evaluator: the variables $1 to $64, "x" and "X" as the
// multiplication sign, blanks removed, and the assignment form "$n=...".
// Assignments stay in the object, so the lines of one macro see each other's
// results when they are evaluated in order on one object.  A division by zero
// gives 0, and a function whose math-library call fails gives 0.

#include "app/gerber/CalcEvaluator.h"

class TCalcClassGerber : public CalcEvaluator {
public:
    static constexpr int kVariableCount = 64;
    // Only this many characters of a text are evaluated.
    static constexpr int kMaxGerberText = 247;

    TCalcClassGerber(const double* parameters, int count);

    // $1 .. $count take the values in order, the others 0; a count above 64
    // is cut, a null list counts as empty.
    void SetParameters(const double* parameters, int count);

    // True with the value, or false with 0.  "$n=expression" (1 <= n <= 64)
    // also sets $n: to the value, or on failure to what *result held on entry.
    bool Evaluate(const char* text, double* result);

    double Variable(int n) const { return (n >= 1 && n <= kVariableCount) ? variables_[n - 1] : 0.0; }

protected:
    bool ReadName(const char* text, int* pos, double* value) override;
    bool ReadsRadixNumbers() const override { return false; }
    bool DivisionByZeroGivesZero() const override { return true; }
    bool ZeroAfterMathError() const override { return true; }

private:
    double variables_[kVariableCount] = {};
};
