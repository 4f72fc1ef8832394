#pragma once
// Every failure of the set-up is a std::runtime_error carrying one fixed
// English sentence.

#include <stdexcept>

namespace cadstar {

[[noreturn]] inline void Fail(const char* message) {
    throw std::runtime_error(message);
}

}  // namespace cadstar
