#pragma once
// The entry of OrcadExportSetup: the words of the command line in, the exit
// code out (0 done, 2 unusable command line, 3 the design tool runs, 4 the
// work failed), texts to the two streams.

#include <ostream>
#include <string>
#include <vector>

namespace orcad_setup {

// The processes that keep the start-up files in use.  "allegro" is the
// Linux name of Allegro's program; the other Linux names are left out, as
// "unison" is also a common file synchroniser.
inline const std::vector<std::string> kDesignToolPrograms = {"unison.exe", "allegro.exe", "orcadx.exe", "allegro"};

int RunOrcadSetup(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);

}  // namespace orcad_setup
