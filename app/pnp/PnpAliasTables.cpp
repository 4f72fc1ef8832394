// The header words of the design tools, per field, in matching precedence:
// entries from the first, the words of an entry in their order, the first
// hit wins.  "Part Number" and "Footprint Description" stand before the
// entries whose words "Part" and "Footprint" they contain; "PosX" and "PosY"
// select the reference point before the middle entries see them.

#include "app/pnp/PickAndPlaceClass.h"

#define PNP_ENTRY(id, ...) \
    {                      \
        id, {              \
            __VA_ARGS__    \
        }                  \
    }

const ColumnAlias DelimitedAliasTable[kPnpAliasCount] = {
    PNP_ENTRY(kPnpFieldPartNumber, "Part Number"),
    PNP_ENTRY(kPnpFieldDesignator, "Designator", "Part", "Component", "RefDes", "Ref", "Reference", "Ref Des"),
    PNP_ENTRY(kPnpFieldFootprintDescription, "Footprint Description"),
    PNP_ENTRY(kPnpFieldFootprint, "Footprint", "Package", "Pattern", "symbol_name", "PartType"),
    PNP_ENTRY(kPnpFieldRefX, "Ref X", "Ref-X(mil)", "Ref-X(mm)", "RefX(mil)", "RefX(mm)", "RefX", "Centroid Loc X",
              "PosX", "symbol_x"),
    PNP_ENTRY(kPnpFieldRefY, "Ref Y", "Ref-Y(mil)", "Ref-Y(mm)", "RefY(mil)", "RefY(mm)", "RefY", "Centroid Loc Y",
              "PosY", "symbol_y"),
    PNP_ENTRY(kPnpFieldPadX, "Pad X", "Pad-X(mil)", "Pad-X(mm)", "PadX(mil)", "PadX(mm)", "PadX", "Pin 1 Loc X"),
    PNP_ENTRY(kPnpFieldPadY, "Pad Y", "Pad-Y(mil)", "Pad-Y(mm)", "PadY(mil)", "PadY(mm)", "PadY", "Pin 1 Loc Y"),
    PNP_ENTRY(kPnpFieldLayer, "Layer", "TB", "Side"),
    PNP_ENTRY(kPnpFieldRotation, "Rotation", "Rotate", "Rot", "Angle", "Orient."),
    PNP_ENTRY(kPnpFieldComment, "Comment", "Value", "Val"),
    PNP_ENTRY(kPnpFieldSizeX, "SizeX"),
    PNP_ENTRY(kPnpFieldSizeY, "SizeY"),
    PNP_ENTRY(kPnpFieldIndex, "Index"),
    PNP_ENTRY(kPnpFieldDevice, "Device"),
    PNP_ENTRY(kPnpFieldPins, "# of Pins"),
    PNP_ENTRY(kPnpFieldInsertionX, "Insertion Loc X"),
    PNP_ENTRY(kPnpFieldInsertionY, "Insertion Loc Y"),
    PNP_ENTRY(kPnpFieldTolerance, "Tolerance"),
    PNP_ENTRY(kPnpFieldDescription, "Description"),
    PNP_ENTRY(kPnpFieldPopulate, "Populate"),
    PNP_ENTRY(kPnpFieldMidX, "Mid X", "Center-X(mil)", "Center-X(mm)", "X", "X (mm)", "X (mil)", "X(mm)", "X(mil)",
              "PosX", "Ref Des Loc X"),
    PNP_ENTRY(kPnpFieldMidY, "Mid Y", "Center-Y(mil)", "Center-Y(mm)", "Y", "Y (mm)", "Y (mil)", "Y(mm)", "Y(mil)",
              "PosY", "Ref Des Loc Y"),
    PNP_ENTRY(kPnpFieldHeight, "Height", "Height(mil)", "Height(mm)"),
};

// Matched anywhere in the header line, so without the bare "X" and "Y".
const ColumnAlias FixedColumnAliasTable[kPnpAliasCount] = {
    PNP_ENTRY(kPnpFieldPartNumber, "Part Number"),
    PNP_ENTRY(kPnpFieldDesignator, "Designator", "Part", "Component", "RefDes", "# Ref", "Ref Des", "Reference", "Ref"),
    PNP_ENTRY(kPnpFieldFootprintDescription, "Footprint Description"),
    PNP_ENTRY(kPnpFieldFootprint, "Footprint", "Package", "Pattern", "symbol_name", "PartType"),
    PNP_ENTRY(kPnpFieldRefX, "Ref X", "Ref-X(mil)", "Ref-X(mm)", "RefX(mil)", "RefX(mm)", "RefX", "Centroid Loc X",
              "PosX", "symbol_x"),
    PNP_ENTRY(kPnpFieldRefY, "Ref Y", "Ref-Y(mil)", "Ref-Y(mm)", "RefY(mil)", "RefY(mm)", "RefY", "Centroid Loc Y",
              "PosY", "symbol_y"),
    PNP_ENTRY(kPnpFieldPadX, "Pad X", "Pad-X(mil)", "Pad-X(mm)", "PadX(mil)", "PadX(mm)", "PadX", "Pin 1 Loc X"),
    PNP_ENTRY(kPnpFieldPadY, "Pad Y", "Pad-Y(mil)", "Pad-Y(mm)", "PadY(mil)", "PadY(mm)", "PadY", "Pin 1 Loc Y"),
    PNP_ENTRY(kPnpFieldLayer, "Layer", "TB", "Side"),
    PNP_ENTRY(kPnpFieldRotation, "Rotation", "Rotate", "Rot", "Angle", "Orient."),
    PNP_ENTRY(kPnpFieldComment, "Comment", "Value", "Val"),
    PNP_ENTRY(kPnpFieldSizeX, "SizeX"),
    PNP_ENTRY(kPnpFieldSizeY, "SizeY"),
    PNP_ENTRY(kPnpFieldIndex, "Index"),
    PNP_ENTRY(kPnpFieldDevice, "Device"),
    PNP_ENTRY(kPnpFieldPins, "# of Pins"),
    PNP_ENTRY(kPnpFieldInsertionX, "Insertion Loc X"),
    PNP_ENTRY(kPnpFieldInsertionY, "Insertion Loc Y"),
    PNP_ENTRY(kPnpFieldTolerance, "Tolerance"),
    PNP_ENTRY(kPnpFieldDescription, "Description"),
    PNP_ENTRY(kPnpFieldPopulate, "Populate"),
    PNP_ENTRY(kPnpFieldMidX, "Mid X", "Center-X(mil)", "Center-X(mm)", "X (mm)", "X (mil)", "X(mm)", "X(mil)", "PosX",
              "Ref Des Loc X"),
    PNP_ENTRY(kPnpFieldMidY, "Mid Y", "Center-Y(mil)", "Center-Y(mm)", "Y (mm)", "Y (mil)", "Y(mm)", "Y(mil)", "PosY",
              "Ref Des Loc Y"),
    PNP_ENTRY(kPnpFieldHeight, "Height", "Height(mil)", "Height(mm)"),
};

const ColumnAlias KicadAliasTable[kPnpAliasCount] = {
    PNP_ENTRY(kPnpFieldPartNumber, "Part Number"),
    PNP_ENTRY(kPnpFieldDesignator, "Designator", "Part", "Component", "RefDes", "Reference", "Ref"),
    PNP_ENTRY(kPnpFieldFootprintDescription, "Footprint Description"),
    PNP_ENTRY(kPnpFieldFootprint, "Footprint", "Package", "Pattern", "PartType"),
    PNP_ENTRY(kPnpFieldRefX, "Ref X", "Ref-X(mil)", "Ref-X(mm)", "RefX(mil)", "RefX(mm)", "RefX", "Centroid Loc X",
              "PosX"),
    PNP_ENTRY(kPnpFieldRefY, "Ref Y", "Ref-Y(mil)", "Ref-Y(mm)", "RefY(mil)", "RefY(mm)", "RefY", "Centroid Loc Y",
              "PosY"),
    PNP_ENTRY(kPnpFieldPadX, "Pad X", "Pad-X(mil)", "Pad-X(mm)", "PadX(mil)", "PadX(mm)", "PadX", "Pin 1 Loc X"),
    PNP_ENTRY(kPnpFieldPadY, "Pad Y", "Pad-Y(mil)", "Pad-Y(mm)", "PadY(mil)", "PadY(mm)", "PadY", "Pin 1 Loc Y"),
    PNP_ENTRY(kPnpFieldLayer, "Layer", "TB", "Side"),
    PNP_ENTRY(kPnpFieldRotation, "Rotation", "Rotate", "Rot", "Angle", "Orient."),
    PNP_ENTRY(kPnpFieldComment, "Comment", "Value", "Val"),
    PNP_ENTRY(kPnpFieldSizeX, "SizeX"),
    PNP_ENTRY(kPnpFieldSizeY, "SizeY"),
    PNP_ENTRY(kPnpFieldIndex, "Index"),
    PNP_ENTRY(kPnpFieldDevice, "Device"),
    PNP_ENTRY(kPnpFieldPins, "# of Pins"),
    PNP_ENTRY(kPnpFieldInsertionX, "Insertion Loc X"),
    PNP_ENTRY(kPnpFieldInsertionY, "Insertion Loc Y"),
    PNP_ENTRY(kPnpFieldTolerance, "Tolerance"),
    PNP_ENTRY(kPnpFieldDescription, "Description"),
    PNP_ENTRY(kPnpFieldPopulate, "Populate"),
    PNP_ENTRY(kPnpFieldMidX, "Mid X", "Center-X(mil)", "Center-X(mm)", "X (mm)", "X (mil)", "X(mm)", "X(mil)", "PosX",
              "Ref Des Loc X"),
    PNP_ENTRY(kPnpFieldMidY, "Mid Y", "Center-Y(mil)", "Center-Y(mm)", "Y (mm)", "Y (mil)", "Y(mm)", "Y(mil)", "PosY",
              "Ref Des Loc Y"),
    PNP_ENTRY(kPnpFieldHeight, "Height", "Height(mil)", "Height(mm)"),
};

#undef PNP_ENTRY
