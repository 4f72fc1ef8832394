#pragma once
// The width of every breakout tab placed (inches): the tab width setting
// saved with the tabs, 0.02 while it is not set (below 0.001).

constexpr double kDefaultBreakoutTabWidth = 0.02;

double BreakoutTabWidthInch();
