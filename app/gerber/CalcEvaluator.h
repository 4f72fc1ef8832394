#pragma once
// The expression evaluator shared by the calculator (TCalcClass) and the
// aperture-macro arithmetic (TCalcClassGerber).  A text becomes a flat list of
// tokens, each binary operator carrying the operand on its left, and the list
// is reduced in place by operator priority; only an open parenthesis or a
// function name recurses.  The token list lives in the evaluation call and
// holds at most kMaxTokens entries; nothing is taken from the heap.
//
// The variants differ in what a name means, whether "%h"/"%b"/"%o" numbers
// are read, what a division by zero gives and what a math-library error does;
// they answer through the virtual hooks below.

enum CalcErrorCode : int {
    kCalcOk = 0,
    kCalcNoOperand = 1,             // an operand was expected and none could be read
    kCalcNoOperatorAfterParen = 2,  // a ")" is not followed by a binary operator
    kCalcTextLeft = 3,              // text is left after the last operand
    kCalcUnbalanced = 4,            // the numbers of "(" and ")" differ
    kCalcIndexRange = 15,           // an array index is negative or too large
    kCalcIndexCount = 16,           // too many or too few array indices
    kCalcUnknownFunction = 22,      // a name followed by "(" is neither function nor array
    kCalcUnknownName = 23,          // unknown constant or variable
    kCalcTextTooLong = 39,          // the text is longer than 512 characters
    kCalcTooComplex = 40,           // more tokens or deeper nesting than the list holds
    kCalcUnmatchedParen = 41,       // a ")" closes no group, or a group is never closed
    kCalcLiteralOpen = 57,          // a character literal is not closed
};

class CalcEvaluator {
public:
    static constexpr int kMaxTokens = 258;
    // Longest text the evaluation steps take (after the variant's preparation).
    static constexpr int kMaxTextLength = 512;

    virtual ~CalcEvaluator() = default;
    CalcEvaluator(const CalcEvaluator&) = delete;
    CalcEvaluator& operator=(const CalcEvaluator&) = delete;

    // Degrees: factor pi/180 and mode code 2; otherwise factor 1 and mode 1.
    void SetAngleUnit(bool degrees);
    int AngleMode() const { return angleMode_; }

    // Error code of the last Evaluate call: 0 after a success, else one of
    // CalcErrorCode.  (The working code is cleared at the end of each call.)
    int LastError() const { return lastError_; }

protected:
    CalcEvaluator() = default;

    // Sign rewrite, balance check, tokenizing and reduction of a prepared
    // text of at most kMaxTextLength characters.  An empty text gives 0.
    bool EvaluateText(const char* text, double* result);

    // Reads a name operand at text[*pos] (the number readers have declined);
    // advances *pos past it.  False fails the operand, with errorCode_ set
    // when the variant has a reason.
    virtual bool ReadName(const char* text, int* pos, double* value) = 0;
    // "%h", "%b" and "%o" numbers.
    virtual bool ReadsRadixNumbers() const = 0;
    // a / 0 gives 0 instead of the floating-point result.
    virtual bool DivisionByZeroGivesZero() const = 0;
    // A function whose math-library call reported an error yields 0 instead
    // of the library's value.
    virtual bool ZeroAfterMathError() const = 0;

    // Nesting of evaluations started from inside an operand (array indices);
    // bounded so that recursion on outside text stays shallow.
    static constexpr int kMaxNesting = 16;
    int nesting_ = 0;
    int errorCode_ = kCalcOk;
    int lastError_ = kCalcOk;

private:
    struct TokenList;

    bool Tokenize(const char* text, TokenList& list);
    bool ReadOperand(const char* text, int* pos, double* value);
    int HighestPriorityToken(const TokenList& list, int cursor) const;
    bool EvaluateSegment(TokenList& list, int cursor, int depth, double* result);
    bool ReduceSegment(TokenList& list, int cursor, double* result);
    double ApplyBinary(int code, double a, double b) const;
    double ApplyFunction(int code, double x) const;

    double angleFactor_ = 1.0;
    int angleMode_ = 1;
};
