#pragma once
// Peck (multi-pass) milling per operation, and the reset of the whole
// machine profile to the built-in defaults.  An operation pecks when its
// switch is set and its step is at least kMinimumPeckStep.

#include <string>

constexpr double kMinimumPeckStep = 0.000099;  // inch
constexpr double kDefaultPeckStep = 0.02;      // inch

int IsRoutePeckEnabled();    // 0 or 1
int IsDrillPeckEnabled();    // the drill mode (1 or 2), or 0
int IsCutPeckEnabled();      // 0 or 1
int IsRuboutPeckEnabled();   // 0 or 1
int IsStencilPeckEnabled();  // the stencil mode, or 0

// The stored steps, whether or not pecking is on.
double GetRoutePeckStep();
double GetDrillPeckStep();
double GetCutPeckStep();
double GetRuboutPeckStep();
double GetStencilPeckStep();

// Peck on for the operation by its own test (the drill never substitutes a
// pass depth and is not covered here).
bool IsPeckMillingOn(int operation);

// The default table, peck off with steps of 0.02, no dwell, no notes of a
// loaded file, the profile name "Default.mpf"; returns that name.
const std::string& ResetMachineProfile();

// Peck passes of a hole or cut `depth` deep in steps of `step` (inches):
// floor(depth / step + 0.75), at least 1 and at most kMaximumPeckPasses.  A
// step below kMinimumToolPeckStep (what a tool record accepts as a set step)
// or not finite is not used: one pass.
constexpr double kMinimumToolPeckStep = 0.0001;
constexpr int kMaximumPeckPasses = 10000;
int PeckPassCount(double depth, double step);
