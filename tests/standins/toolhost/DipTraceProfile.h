#pragma once
// The "diptrace" profile: PCB Layout's editor "TForm1" titled
// "DipTrace PCB Layout - [<board>]" with its File > Export menu (Export at
// position 9, 23 items, a separator at 2, ODB++ at 6), the "Export ODB++"
// dialog, the "Browse For Folder" dialog whose tree follows the path read
// from the address it is sent, and the export itself (the job given with
// --job copied into the chosen folder).  Scenario words change one thing
// each (see the .cpp).
#include <chrono>
#include <memory>
#include <string>

#include "tests/standins/toolhost/DipTraceHost.h"

namespace toolhost::diptrace {

std::unique_ptr<Profile> MakeDipTraceProfile(Host& host, const std::string& board, const std::string& job);

}  // namespace toolhost::diptrace
