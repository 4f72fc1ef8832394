#pragma once
// The machine operations, numbered as the machine profile's per-operation
// values are stored and indexed (depth, feed rate, ... of each operation).

constexpr int kOperationCount = 5;
constexpr int kOperationRoute = 0;  // insulation milling
constexpr int kOperationDrill = 1;
constexpr int kOperationCut = 2;
constexpr int kOperationRubout = 3;
constexpr int kOperationStencil = 4;
