#pragma once
// The settings of the machine layer as the main window reads them from the
// main settings file.  Positions are steps at resolutionDpi steps per inch,
// speeds steps per second, lengths inches.

#include <cstdint>

struct MachineLayerSettings {
    double resolutionDpi = 10000;  // "MachineResolution[DPI]"
    // "TolvikVRKE"
    int32_t comPort = 1;  // "COM"
    int32_t invertStepPulse = 0;
    // "KinematicsVRKE"
    int32_t acceleration = 3800000;  // "Accel": ten times steps/s²
    int32_t maxSps = 40000;          // "MaxSPS"
    int32_t startSps = 3000;         // "StartSPS"
    // Speeds of jogging, homing and probing.
    int32_t jogSps = 20000;          // "JogRateSPS"
    int32_t homeSearchSps = 3000;    // "home_xy[sps]" of "HomeVRKE"
    int32_t homeTraverseSps = 7000;  // homing traverse speed
    int32_t probeSps = 2000;         // "home_z[sps]"
    int32_t fastSps = 40000;         // safe-height move and homing back-off
    double homeOffsetXIn = 1.035;    // "pos_X[in]"
    double homeOffsetYIn = 0.1;      // "pos_Y[in]"
    double homeOffsetZIn = 0.042;    // "pos_Z[in]"
    double safeHeightIn = 0.15;      // "RapidHeight" of the machine profile's "Global"
    // The desk and its margins.
    double deskWidthIn = 12.8;
    double deskHeightIn = 11.4;
    double deskMarginLeftIn = 0.75, deskMarginRightIn = 0.75;
    double deskMarginBottomIn = 0.75, deskMarginTopIn = 0.75;
    double deskDepthIn = 0.94;  // "DeskZ[in]": the Z travel either side of zero
    double parkOffsetIn = 0;  // "ParkOffset[in]", set to 0 once read
    // The spindle ("TolvikVRKE").
    double maxRpm = 60000, minRpm = 8000;
    int32_t maxPwm = 25, minPwm = 3;
    // The safety check ("SettingsVRKE").
    bool checkLimitSwitches = true;  // "CheckLS"
    bool checkSpindleFault = true;   // "CheckSF"
    int32_t spindleFaultMs = 20;     // "SF[ms]", at least 20
    // Lengths shown in millimetres (DisplayUnits 1).
    bool displayMillimetres = false;
};
