#pragma once
// The pick-and-place list of a layer as the component drawing and hit test
// read it, and the state of the list's filter window.  Positions in inches,
// Y down (stored negated).

#include <cstdint>
#include <string>

#include "app/pnp/PickAndPlaceClass.h"

// Column flags: which columns the list's file provided (bits of
// `TPickAndPlaceClass::FoundColumns`).
constexpr uint32_t kPnpColumnFootprint = 0x0002;
constexpr uint32_t kPnpColumnsMiddle = 0x000C;
constexpr uint32_t kPnpColumnsReference = 0x0030;
constexpr uint32_t kPnpColumnsPad = 0x00C0;
constexpr uint32_t kPnpColumnComment = 0x0400;
constexpr uint32_t kPnpColumnsBodySize = 0x1800;

// The reference position when both reference columns exist, else the middle
// position when both middle columns do; false when neither pair is complete.
bool SelectComponentPosition(const PNP_COMPONENT_STRUCT& record, uint32_t columnFlags, double& x, double& y);

// The filter window's choices that the drawing follows.
struct PnpFilterState {
    char Side = 'T';
    bool SelectedOnly = false;
    bool ShowComment = false;
    bool ShowFootprint = false;
    bool GoldHighlight = true;  // else gray
};

// The filter window's state as the drawing and the hit test read it (GUI
// thread).
extern PnpFilterState PnpFilter;

// Component colours (Windows colour words).
constexpr uint32_t kPnpJoiningLineColor = 0x20E6E6;
constexpr uint32_t kPnpMidDotColor = 0x20C6C6;
constexpr uint32_t kPnpRefDotColor = 0x40A6A6;
constexpr uint32_t kPnpPadDotColor = 0x6086FF;
constexpr uint32_t kPnpGoldHighlight = 0x00D7FF;
constexpr uint32_t kPnpGrayHighlight = 0x808080;
constexpr uint32_t kPnpPlainColor = 0xFFFFFF;
