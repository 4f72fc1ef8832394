// mvtool vtext TEXT [--italic I] [--width W] [--spacing S] [--line-spacing L]
// [--size F] OUT.PNC: the text laid out and written as the vector-text editor
// writes it (a line feed in TEXT starts a new line), then read back through the
// vector-program reader.  Prints
//   strokes N     strokes after reading and joining
//   segments N    their segments
//   length-in L   the program's path length
//   width-in W    the laid-out size
//   height-in H

#include <cmath>
#include <string>

#include "app/core/Tarray.h"
#include "app/core/Utf8Text.h"
#include "app/geometry/PncProgram.h"
#include "app/importers/VectorText.h"
#include "tools/mvtool/Commands.h"

int VTextCommand(const CommandArguments& arguments, std::FILE* out) {
    // One numeric option: its limits, whether a fraction is refused, and its value, which starts
    // as the default and is overwritten when the option is given.
    struct Option {
        const char* name;
        double low, high;
        bool whole;
        double value;
    };
    const VectorTextSettings start;
    // The order is fixed: the settings below are filled from options[0] to options[4] by position,
    // so a new row belongs at the end or the indices must change with it.
    Option options[] = {{"--italic", -80, 80, true, static_cast<double>(start.italic)},
                        {"--width", 40, 200, true, static_cast<double>(start.width)},
                        {"--spacing", -30, 60, true, static_cast<double>(start.spacing)},
                        {"--line-spacing", -30, 50, true, static_cast<double>(start.lineSpacing)},
                        {"--size", 0, 1e6, false, start.fontSize}};
    std::string text, output, error;
    bool haveText = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        Option* option = nullptr;
        // Option names are looked up first, so an argument equal to one is never taken as the
        // text.
        for (Option& o : options)
            if (argument == o.name) option = &o;
        if (option) {
            if (i + 1 >= arguments.size()) return CommandError(out, argument + " needs a value");
            // The next argument is taken as the value even if it begins with a dash, which is how
            // "--italic -20" works.
            const std::string& value = arguments[++i];
            // The range is checked first, then wholeness: "--width 100.5" lies between 40 and 200
            // but is refused because its floor is 100.
            if (!ReadNumber(value, option->low, option->high, option->value) ||
                (option->whole && option->value != std::floor(option->value)))
                return CommandError(out, argument + " must be a " + (option->whole ? "whole " : "") + "number from " +
                                             std::to_string(static_cast<int>(option->low)) + " to " +
                                             std::to_string(static_cast<int>(option->high)) + ": " + value);
        } else if (!haveText && (argument.empty() || argument[0] != '-')) {
            // The first argument without a leading dash is the text, so TEXT has to come before
            // OUT.PNC. An empty argument also counts, so that it is reported as empty text below
            // and the output name is not taken for the text.
            text = argument;
            haveText = true;
        } else if (std::string unused; !TakeFileArgument(argument, output, unused, error) || !unused.empty()) {
            return CommandError(out, error.empty() ? "unexpected argument " + argument : error);
        }
    }
    if (!haveText || output.empty())
        return CommandError(out,
                            "usage: vtext TEXT [--italic I] [--width W] [--spacing S] [--line-spacing L] "
                            "[--size F] OUT.PNC");
    std::u16string typed;
    if (!Utf8ToWideString(text.c_str(), typed)) return CommandError(out, "TEXT is not UTF-8");
    if (typed.empty()) return CommandError(out, "TEXT is empty");

    VectorTextSettings settings;
    // These four casts lose nothing, since the options are marked whole and fractions were refused
    // above.
    settings.italic = static_cast<int32_t>(options[0].value);
    settings.width = static_cast<int32_t>(options[1].value);
    settings.spacing = static_cast<int32_t>(options[2].value);
    settings.lineSpacing = static_cast<int32_t>(options[3].value);
    settings.fontSize = ClampedFontSize(options[4].value);
    // Runs after all fields are set, because the layout uses the settings it returns and not the
    // typed ones.
    settings = EvenVectorTextSettings(settings);
    VectorTextResult laid;
    // One call writes the program file and fills the laid-out size, so the file exists before it
    // is read back below.
    if (!RenderVectorText(VectorTextFromTyped(typed), settings, nullptr, output.c_str(), &laid))
        return CommandError(out, "cannot write " + output);

    TPNCClass program(output.c_str());
    int strokes = 0, segments = 0;
    if (program.Load()) {
        PncStrokeRecord record{};
        strokes = program.Paths()->Count();
        // Segments are summed over the strokes of the program that was read back, so they count
        // what the file holds.
        for (int i = 0; i < strokes; ++i)
            if (program.Paths()->GetAt(i, &record)) segments += record.elementCount;
    } else if (program.ErrorCode() != 0) {
        return CommandError(out, "cannot read back " + output);
    }
    // The length comes from the program read back, while width and height come from the layout.
    std::fprintf(out, "strokes %d\nsegments %d\nlength-in %.6f\nwidth-in %.6f\nheight-in %.6f\n", strokes, segments,
                 program.PathLength(), laid.widthIn, laid.heightIn);
    return 0;
}
