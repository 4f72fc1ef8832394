#pragma once
// The machine's motion, homing and spindle constants: sections "HomeVRKE",
// "KinematicsVRKE" and "TolvikVRKE" of the main settings file, loaded and
// saved with the main settings.  Speeds are controller steps per second
// ("sps"), home positions inches, rates inches per minute.  After a load
// every value is inside its clamp and minPWM lies below maxPWM, so the
// machine layer's PWM to RPM conversion never divides by zero.

#include <string>

class SettingsFile;

struct MachineKinematics {
    static constexpr int kAccScale = 10;  // the acceleration divider, fixed

    double homeXIn = 1.035;
    double homeYIn = 0.1;
    double homeZIn = 0.042;
    int accel = 3800000;
    int maxSps = 40000;
    int startSps = 3000;
    int accScale = kAccScale;
    int com = 1;
    int homeXySps = 3000;
    int homeZSps = 2000;
    int homeFzSps = 20000;
    double maxRpm = 60000;
    double minRpm = 8000;
    double maxPwm = 25;
    double minPwm = 3;
    int warmUpSec = 120;
    int warmUpRpm = 20000;
    int warmUpToDemoMs = 0;
    int invertStepPulse = 0;
    int jogRateSps = 20000;
    double maxPlungeRate = 240.0;  // read only
    double maxFeedRate = 240.0;    // read only
    bool spindleCw = true;

    bool operator==(const MachineKinematics&) const = default;
};

// Reads every key with the value held as its default, then clamps.  A pair
// with minPWM not below maxPWM is refused: the PWM pair held before stays
// and a log line says why.
void LoadMachineKinematics(MachineKinematics& kinematics, const SettingsFile& file);

// Writes the keys in their fixed order; the two rate limits are not written.
void SaveMachineKinematics(const MachineKinematics& kinematics, const SettingsFile& file);
