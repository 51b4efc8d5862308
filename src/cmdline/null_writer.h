#pragma once

#include <string_view>

#include "base/line_writer.h"

namespace cmdline {

// A writer that drops every line, for a stream nobody reads.
class NullWriter : public base::LineWriter {
protected:
    void writeLine(std::string_view) override {}
};

}  // namespace cmdline
