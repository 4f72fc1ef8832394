// Step headers, components files and EDA data come from outside: any text
// must read as a step header (entries within their limits), as EDA data
// (packages whose streams walk whole, drawn and looked up) and as a
// components file of both sides merged into one list, within the fields
// and without reading past a line.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/odbpp/OdbImport.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"
#include "app/pnp/PickAndPlaceClass.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<OdbStepRecord> steps(2);
    steps[0].step.name = "pcb";
    steps[1].step.name = "panel";
    ReadStepHeaderText(text, steps[0]);
    ReadStepHeaderText(text, steps[1]);
    ResolveStepRepeats(steps);
    for (const OdbStepRecord& step : steps) {
        Check(step.repeats.size() <= static_cast<size_t>(kMaxStepRepeats));
        for (const OdbRepeatEntry& entry : step.repeats) {
            Check(entry.name.size() <= 127);
            Check(entry.step >= -1 && entry.step < 2);
        }
    }
    const int top = FindTopStep(steps);
    Check(top >= -1 && top < 2);

    const OdbLines lines = SplitOdbLines(text);
    TODBpp converter;
    converter.ReadEdaData(lines);
    Check(static_cast<int>(converter.packages.size()) <= converter.packagesRead);
    for (size_t i = 0; i < converter.packages.size(); ++i) {
        const TODBppPKG& package = *converter.packages[i];
        Check(package.referencePinEntry == -1 ||
              (package.referencePinEntry >= 1 && package.referencePinEntry < static_cast<int>(package.entries.size())));
        const int orientation = package.EstimateOrientation();
        Check(orientation % 90 == 0 && orientation >= 0 && orientation < 360);
        for (const OdbPackageEntry& entry : package.entries) {
            size_t offset = 0;
            OutlineRecordView record;
            while (NextOutlineRecord(entry.outline, offset, record)) Check(offset <= entry.outline.size());
            Check(offset == entry.outline.size());
        }
        Check(converter.FindPackage(package.record.name) <= static_cast<int>(i));
        PackageDrawRequest request;
        request.preview = (i & 1) != 0;
        request.right = 200, request.bottom = 100, request.centreX = 100, request.centreY = 50;
        request.rotation = static_cast<double>(i * 37 % 360);
        request.mirrored = (i & 2) != 0;
        Check(converter.DrawPackage(static_cast<int>(i), request));
        PackageSizeRecord record;
        Check(converter.PackageSize(static_cast<int>(i), record));
    }
    Check(!converter.DrawPackage(static_cast<int>(converter.packages.size()), PackageDrawRequest{}));

    // Both sides, the second turned and mirrored, into one list in memory.
    for (int side = 0; side < 2; ++side) {
        converter.Reset();
        converter.pnpSide = static_cast<uint8_t>(side);
        SetStepPlacement(0.5, -0.25, side ? 90 : 0, side != 0);
        converter.ConvertComponents(lines, "comp", side != 0, nullptr);
        SetStepPlacement(0, 0, 0);
        Check(converter.outLength >= 0);
        for (int32_t i = 0; i < converter.outLength; ++i) Check(converter.out[i] != '\0');
    }
    return 0;
}
