#pragma once
// The ways a job reaches Mivra without being imported, as each bridge's
// tests play them, with what the bridge must say: Mivra refuses the job
// (with its reason), Mivra ends before its import (a started one that says
// it has the request and ends), and Mivra does not take the request within
// the wait (MIVRA_TEST_HANDOFF_ANSWER_MS of 1,000 ms).

#include <string>
#include <vector>

namespace mivra::test {

struct UndeliveredAnswer {
    bool running;         // the request goes to the running Mivra, else a Mivra started with it
    std::string answers;  // what that Mivra answers, '|' between messages
    std::string why;      // what the bridge says
};

inline std::vector<UndeliveredAnswer> UndeliveredAnswers() {
    return {
        {true, "received|refused: The ODB++ import failed: not a ZIP archive",
         "Not delivered: Mivra did not import the job: The ODB++ import failed: not a ZIP archive"},
        {false, "received", "Not delivered: Mivra ended before it imported the job; output retained."},
        {true, "",
         "Not confirmed: Mivra did not take the request in time: it is busy or cannot take requests, and may still "
         "import the job once it is free; output retained. Seconds waited: 1"},
    };
}

}  // namespace mivra::test
