#pragma once
// Length: a distance on the board or the machine (a tool's diameter, a
// depth, a step), held as a double of inches.  Inches because every record
// and file the program keeps lengths in holds them so (tool records and
// tool tables, project records, the "[in]" and "[mil]" settings): the
// length read from a file is the value written back, bit for bit, and
// nothing rounds between a file, a computation and a program.  A whole
// count of nanometres, as EDA suites that keep millimetres in their files
// use, would round the inch values those files hold (1e-6 inch is 25.4 nm;
// 1 mm is 0.0393700787... inch) and so change bytes on every load and save.
//
// Millimetres, mils and raster dots are edges (settings keys, dialogs,
// captions, G-code): a length is made from them and read in them by name,
// with the program's one factor for each unit.

#include <compare>

class Length {
public:
    static constexpr double kMmPerInch = 25.4;
    static constexpr double kInchPerMm = 0.03937007874015748;
    static constexpr double kMilPerInch = 1000.0;
    static constexpr double kInchPerMil = 0.001;

    constexpr Length() = default;
    static constexpr Length FromInch(double inch) { return Length(inch); }
    static constexpr Length FromMil(double mil) { return Length(mil * kInchPerMil); }

    constexpr double Inch() const { return inch_; }
    constexpr double Mil() const { return inch_ * kMilPerInch; }
    constexpr double Mm() const { return inch_ * kMmPerInch; }
    constexpr double Dots(double dotsPerInch) const { return inch_ * dotsPerInch; }

    constexpr friend auto operator<=>(Length, Length) = default;
    constexpr friend Length operator+(Length a, Length b) { return Length(a.inch_ + b.inch_); }
    constexpr friend Length operator-(Length a, Length b) { return Length(a.inch_ - b.inch_); }
    constexpr friend Length operator*(Length a, double factor) { return Length(a.inch_ * factor); }
    constexpr friend Length operator/(Length a, double divisor) { return Length(a.inch_ / divisor); }

private:
    constexpr explicit Length(double inch) : inch_(inch) {}
    double inch_ = 0;
};

// Millimetres and inches of plain numbers, for values that are no tool's
// length (coordinates read from a file, values of a dialog's box).
constexpr double MmFromInch(double inch) {
    return Length::FromInch(inch).Mm();
}
constexpr double MilFromInch(double inch) {
    return Length::FromInch(inch).Mil();
}
constexpr double InchFromMil(double mil) {
    return Length::FromMil(mil).Inch();
}
