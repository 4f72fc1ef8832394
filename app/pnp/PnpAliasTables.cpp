// The header words of the design tools, per field, in matching precedence:
// entries from the first, the words of an entry in their order, the first
// hit wins.  "Part Number" and "Footprint Description" stand before the
// entries whose words "Part" and "Footprint" they contain; "PosX" and "PosY"
// select the reference point before the middle entries see them.  The three
// tables differ only in the designator, footprint, reference and middle
// entries.

#include "app/pnp/PickAndPlaceClass.h"

namespace {

// The entries every table shares, by their place in it.
constexpr ColumnAlias kPartNumber{kPnpFieldPartNumber, {"Part Number"}};
constexpr ColumnAlias kFootprintDescription{kPnpFieldFootprintDescription, {"Footprint Description"}};
constexpr ColumnAlias kPadX{kPnpFieldPadX,
                            {"Pad X", "Pad-X(mil)", "Pad-X(mm)", "PadX(mil)", "PadX(mm)", "PadX", "Pin 1 Loc X"}};
constexpr ColumnAlias kPadY{kPnpFieldPadY,
                            {"Pad Y", "Pad-Y(mil)", "Pad-Y(mm)", "PadY(mil)", "PadY(mm)", "PadY", "Pin 1 Loc Y"}};
constexpr ColumnAlias kShared[] = {
    {kPnpFieldLayer, {"Layer", "TB", "Side"}},
    {kPnpFieldRotation, {"Rotation", "Rotate", "Rot", "Angle", "Orient."}},
    {kPnpFieldComment, {"Comment", "Value", "Val"}},
    {kPnpFieldSizeX, {"SizeX"}},
    {kPnpFieldSizeY, {"SizeY"}},
    {kPnpFieldIndex, {"Index"}},
    {kPnpFieldDevice, {"Device"}},
    {kPnpFieldPins, {"# of Pins"}},
    {kPnpFieldInsertionX, {"Insertion Loc X"}},
    {kPnpFieldInsertionY, {"Insertion Loc Y"}},
    {kPnpFieldTolerance, {"Tolerance"}},
    {kPnpFieldDescription, {"Description"}},
    {kPnpFieldPopulate, {"Populate"}},
};
constexpr ColumnAlias kHeight{kPnpFieldHeight, {"Height", "Height(mil)", "Height(mm)"}};

constexpr ColumnAlias kFootprint{kPnpFieldFootprint, {"Footprint", "Package", "Pattern", "symbol_name", "PartType"}};
constexpr ColumnAlias kRefX{
    kPnpFieldRefX,
    {"Ref X", "Ref-X(mil)", "Ref-X(mm)", "RefX(mil)", "RefX(mm)", "RefX", "Centroid Loc X", "PosX", "symbol_x"}};
constexpr ColumnAlias kRefY{
    kPnpFieldRefY,
    {"Ref Y", "Ref-Y(mil)", "Ref-Y(mm)", "RefY(mil)", "RefY(mm)", "RefY", "Centroid Loc Y", "PosY", "symbol_y"}};

// Matched anywhere in a line, the fixed-column and KiCad tables have no bare
// "X" and "Y".
constexpr ColumnAlias kMidX{
    kPnpFieldMidX,
    {"Mid X", "Center-X(mil)", "Center-X(mm)", "X (mm)", "X (mil)", "X(mm)", "X(mil)", "PosX", "Ref Des Loc X"}};
constexpr ColumnAlias kMidY{
    kPnpFieldMidY,
    {"Mid Y", "Center-Y(mil)", "Center-Y(mm)", "Y (mm)", "Y (mil)", "Y(mm)", "Y(mil)", "PosY", "Ref Des Loc Y"}};

// A table from its own designator, footprint, reference and middle entries.
#define PNP_TABLE(designator, footprint, refX, refY, midX, midY)                                                     \
    {                                                                                                                \
        kPartNumber, designator, kFootprintDescription, footprint, refX, refY, kPadX, kPadY, kShared[0], kShared[1], \
            kShared[2], kShared[3], kShared[4], kShared[5], kShared[6], kShared[7], kShared[8], kShared[9],          \
            kShared[10], kShared[11], kShared[12], midX, midY, kHeight                                               \
    }

}  // namespace

const ColumnAlias DelimitedAliasTable[kPnpAliasCount] = PNP_TABLE(
    (ColumnAlias{kPnpFieldDesignator, {"Designator", "Part", "Component", "RefDes", "Ref", "Reference", "Ref Des"}}),
    kFootprint, kRefX, kRefY,
    (ColumnAlias{kPnpFieldMidX,
                 {"Mid X", "Center-X(mil)", "Center-X(mm)", "X", "X (mm)", "X (mil)", "X(mm)", "X(mil)", "PosX",
                  "Ref Des Loc X"}}),
    (ColumnAlias{kPnpFieldMidY,
                 {"Mid Y", "Center-Y(mil)", "Center-Y(mm)", "Y", "Y (mm)", "Y (mil)", "Y(mm)", "Y(mil)", "PosY",
                  "Ref Des Loc Y"}}));

const ColumnAlias FixedColumnAliasTable[kPnpAliasCount] =
    PNP_TABLE((ColumnAlias{kPnpFieldDesignator,
                           {"Designator", "Part", "Component", "RefDes", "# Ref", "Ref Des", "Reference", "Ref"}}),
              kFootprint, kRefX, kRefY, kMidX, kMidY);

const ColumnAlias KicadAliasTable[kPnpAliasCount] = PNP_TABLE(
    (ColumnAlias{kPnpFieldDesignator, {"Designator", "Part", "Component", "RefDes", "Reference", "Ref"}}),
    (ColumnAlias{kPnpFieldFootprint, {"Footprint", "Package", "Pattern", "PartType"}}),
    (ColumnAlias{kPnpFieldRefX,
                 {"Ref X", "Ref-X(mil)", "Ref-X(mm)", "RefX(mil)", "RefX(mm)", "RefX", "Centroid Loc X", "PosX"}}),
    (ColumnAlias{kPnpFieldRefY,
                 {"Ref Y", "Ref-Y(mil)", "Ref-Y(mm)", "RefY(mil)", "RefY(mm)", "RefY", "Centroid Loc Y", "PosY"}}),
    kMidX, kMidY);

#undef PNP_TABLE
