// The evaluation options `mvtool stencil` and `mvtool stencil-report` share:
// --thickness MM, --area-ratio R, --aspect-ratio A, --lost-area P and
// --threads N, and the evaluation of a paste layer with them.
#pragma once

#include <string>

#include "app/stencil/StencilEvaluation.h"
#include "tools/mvtool/Commands.h"

struct StencilCommandOptions {
    StencilReport::StencilUserValues values;
    double thickness = -1;
    int threads = 1;  // the machine's threads, at most 8, unless given
    StencilCommandOptions();
};

// When arguments[i] is one of the shared options, reads its value (moving i
// on) and answers true; `error` is then set when the value is missing or out
// of range.  Other arguments answer false.
bool TakeStencilOption(const CommandArguments& arguments, size_t& i, StencilCommandOptions& options,
                       std::string& error);

// Reads the paste layer and evaluates its apertures with the options; the
// analysis may carry titles set by the caller.  False with `error` set when
// the thickness is missing, the layer cannot be read or the run fails.
bool EvaluatePasteLayer(const std::string& input, const StencilCommandOptions& options,
                        StencilReport::Analysis& analysis, std::string& error);
