#pragma once
// Fixed texts of the product: edition, names and web addresses.

const char* GetEditionName();         // "VRKE Pro "
const char* GetProductEditionName();  // "Mivra VRKE", also the per-user data folder's name
const char* GetSimulatorText();       // "Demo Version + CNC Simulator"
const char* GetHomePageUrl();

// The release date of this version, the same wherever it shows: the
// splash, the about box and the headers of the written programs.
constexpr const char* kReleaseDateText = "Nov 28 2026";

// The main window's name for the product and edition text.
inline const char* GetProductName() {
    return GetProductEditionName();
}
