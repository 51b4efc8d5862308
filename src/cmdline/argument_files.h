#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "base/failure.h"

namespace cmdline {

// An argument file that opened but could not be read through; execute reports it with exit
// code 1.
class ArgumentFileException : public base::Failure<std::runtime_error> {
public:
    using Failure::Failure;
};

// Argument-file expansion on its own (used by execute): "@file" replaced by the file's
// arguments; quotes, "#" comments, nested files once, "@@" escape, unreadable file kept.
// Throws ArgumentFileException for a file that opens but fails while being read.
std::vector<std::string> expandArgumentFiles(const std::vector<std::string>& args);

}  // namespace cmdline
