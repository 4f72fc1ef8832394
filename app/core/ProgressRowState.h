#pragma once
// How a row of the progress console stands, which picks its colours: still
// running, finished, or cancelled (a computation that failed ends its row
// the same way).

enum class ProgressRowState { kRunning, kFinished, kCancelled };
