#pragma once
// How a layer computation ended, for the job that ran it.

enum class ComputationStatus {
    Done,
    Cancelled,  // ComputationCancelled rose; the output holds what was made before
    Failed,     // a working block was refused; the progress row says "Failed"
};
