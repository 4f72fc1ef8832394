/*
 * Moves the kinematics constants between their struct and three sections of the settings file.
 * Loading reads each key over the value already held, then forces the speeds and the PWM pair into
 * limits that depend on each other, so the reads must come before the checks and the checks must
 * keep their order. Saving writes the struct as it stands, without checking it again.
 */
#include "app/mainwindow/MachineKinematics.h"

#include <algorithm>

#include "app/core/DebugLog.h"
#include "app/mainwindow/SettingsFile.h"

namespace {

constexpr const char* kHome = "HomeVRKE";
constexpr const char* kKinematics = "KinematicsVRKE";
constexpr const char* kTolvik = "TolvikVRKE";

}  // namespace

void LoadMachineKinematics(MachineKinematics& k, const SettingsFile& f) {
    // Copied before the reads below overwrite the pair, so that a refused pair can be put back.
    const double heldMaxPwm = k.maxPwm;
    const double heldMinPwm = k.minPwm;
    k.homeXIn = f.ReadDouble(kHome, "pos_X[in]", k.homeXIn);
    k.homeYIn = f.ReadDouble(kHome, "pos_Y[in]", k.homeYIn);
    k.homeZIn = f.ReadDouble(kHome, "pos_Z[in]", k.homeZIn);
    k.accel = f.ReadInt(kKinematics, "Accel", k.accel);
    k.maxSps = f.ReadInt(kKinematics, "MaxSPS", k.maxSps);
    k.startSps = f.ReadInt(kKinematics, "StartSPS", k.startSps);
    k.accScale = f.ReadInt(kKinematics, "AccScale", k.accScale);
    k.com = f.ReadInt(kTolvik, "COM", k.com);
    k.homeXySps = f.ReadInt(kHome, "home_xy[sps]", k.homeXySps);
    k.homeZSps = f.ReadInt(kHome, "home_z[sps]", k.homeZSps);
    k.homeFzSps = f.ReadInt(kHome, "home_fz[sps]", k.homeFzSps);
    k.maxRpm = f.ReadDouble(kTolvik, "maxRPM", k.maxRpm);
    k.minRpm = f.ReadDouble(kTolvik, "minRPM", k.minRpm);
    k.maxPwm = f.ReadDouble(kTolvik, "maxPWM", k.maxPwm);
    k.minPwm = f.ReadDouble(kTolvik, "minPWM", k.minPwm);
    k.warmUpSec = f.ReadInt(kTolvik, "WarmUp_SEC", k.warmUpSec);
    k.warmUpRpm = f.ReadInt(kTolvik, "WarmUp_RPM", k.warmUpRpm);
    k.warmUpToDemoMs = f.ReadInt(kTolvik, "WarmUp_TO_Demo", k.warmUpToDemoMs);
    k.invertStepPulse = f.ReadInt(kTolvik, "InvertStepPulse", k.invertStepPulse);
    k.jogRateSps = f.ReadInt(kTolvik, "JogRateSPS", k.jogRateSps);
    k.maxPlungeRate = f.ReadDouble(kTolvik, "max_plunge_rate", k.maxPlungeRate);
    k.maxFeedRate = f.ReadDouble(kTolvik, "max_feed_rate", k.maxFeedRate);
    k.spindleCw = f.ReadBool(kTolvik, "SpindleCW", k.spindleCw);

    // Integer division, as the homing code computes its speeds.
    const int lowest = k.startSps / 10;
    // With startSps 3000 the range is 300 to 3000. The min and max keep the bounds in order for a
    // negative startSps too, as std::clamp needs.
    k.homeXySps = std::clamp(k.homeXySps, std::min(lowest, k.startSps), std::max(lowest, k.startSps));
    k.homeZSps = std::clamp(k.homeZSps, std::min(lowest, k.startSps), std::max(lowest, k.startSps));
    // Needs the clamped XY speed: XY 500 with Z 2000 gives Z 500.
    k.homeZSps = std::min(k.homeZSps, k.homeXySps);
    // The lower bound is applied last and wins: maxSps 200 with lowest 300 gives 300.
    k.homeFzSps = std::max(std::min(k.homeFzSps, k.maxSps), lowest);
    if (k.maxPwm < 1) k.maxPwm = 1.0;
    // Negated rather than written as >=, so a NaN is refused as well.
    if (!(k.minPwm < k.maxPwm)) {
        DebugPrintf("TolvikVRKE: minPWM %f not below maxPWM %f, kept %f and %f\r\n", k.minPwm, k.maxPwm, heldMinPwm,
                    heldMaxPwm);
        // Both go back together, as one old and one new value could again be out of order.
        k.minPwm = heldMinPwm;
        k.maxPwm = heldMaxPwm;
    }
    // Whatever the file holds, the fixed divider is used, and the next save writes it.
    k.accScale = MachineKinematics::kAccScale;
}

void SaveMachineKinematics(const MachineKinematics& k, const SettingsFile& f) {
    f.WriteDouble(kHome, "pos_X[in]", k.homeXIn);
    f.WriteDouble(kHome, "pos_Y[in]", k.homeYIn);
    f.WriteDouble(kHome, "pos_Z[in]", k.homeZIn);
    f.WriteInt(kHome, "home_fz[sps]", k.homeFzSps);
    f.WriteInt(kHome, "home_z[sps]", k.homeZSps);
    f.WriteInt(kHome, "home_xy[sps]", k.homeXySps);
    f.WriteInt(kKinematics, "Accel", k.accel);
    f.WriteInt(kKinematics, "MaxSPS", k.maxSps);
    f.WriteInt(kKinematics, "StartSPS", k.startSps);
    f.WriteInt(kKinematics, "AccScale", k.accScale);
    f.WriteInt(kTolvik, "COM", k.com);
    f.WriteDouble(kTolvik, "maxRPM", k.maxRpm);
    f.WriteDouble(kTolvik, "minRPM", k.minRpm);
    f.WriteDouble(kTolvik, "maxPWM", k.maxPwm);
    f.WriteDouble(kTolvik, "minPWM", k.minPwm);
    f.WriteInt(kTolvik, "InvertStepPulse", k.invertStepPulse);
    f.WriteInt(kTolvik, "WarmUp_SEC", k.warmUpSec);
    f.WriteInt(kTolvik, "WarmUp_RPM", k.warmUpRpm);
    f.WriteInt(kTolvik, "WarmUp_TO_Demo", k.warmUpToDemoMs);
    f.WriteInt(kTolvik, "JogRateSPS", k.jogRateSps);
    f.WriteInt(kTolvik, "SpindleCW", k.spindleCw ? 1 : 0);
}
