#pragma once
// Accessors of the machine profile by operation index (0 route, 1 drill,
// 2 cut, 3 rub-out, 4 stencil).  A negative index stands for the current
// operation; an index outside 0..4 after that reads entry 0 with no peck
// substitution and no drill rule.  The "OrDefault" family keeps a caller's
// value when it is above 0 and falls back to the current operation's.

double GetOperationDepth(int index);  // the current pass depth while pecking (never for the drill)
double GetPenetrationDepth(int index);
double GetPenetrationDepthSetting(int index);
// The pass depth that pecking substitutes becomes the operation's
// penetration depth setting.
void SelectPassDepth(int operation);
double GetRapidHeight(int index);
double GetFeedRate(int index);  // the drill takes the cut's feed rate
double GetPlungeRate(int index);
double GetSpindleRpm(int index);  // the drill takes DrillSpindleRPM[1]
double GetSpindleRpmCapped(int index);
double GetDrillSpindleRpm(int index);
double GetPeckStep(int index);  // 0 unless the operation's peck switch is set
double GetG82Dwell();

double FeedRateOrDefault(double feed);
double FeedRateOrDefaultFor(int index, double feed);
double PlungeRateOrDefault(double rate);
double SpindleRpmOrDefault(double speed);
double DrillSpindleRpmOrDefault(double speed);
