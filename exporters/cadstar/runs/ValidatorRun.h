#pragma once
// The two short runs that never talk to CADSTAR: the validator, which
// normalises and checks the exported job folder of a run and records its
// file lists, and the recovery run, which a user starts after a failed run:
// once nothing of that run lives any more it moves the pending-operation
// guards aside, so that the next export may start, and keeps every other
// trace for review.

#include <string>

namespace cadstar {

// 0 when job.odb passed (normalized-files.tsv, validated-files.tsv and
// validated-count.txt written); 1 with validation-failed.txt.  A bad run
// identifier or a missing run folder throws.
int ValidateRun(const std::string& runId);

// 0 when done (also when nothing was pending); every refusal throws.
int RecoverPendingOperation();

}  // namespace cadstar
