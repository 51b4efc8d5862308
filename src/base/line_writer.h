#pragma once

#include <string_view>

namespace base {

// A text sink that takes whole lines. Each implementation ends the line with its own line end,
// writes it in one piece and flushes; a line that cannot be written is dropped without a word.
class LineWriter {
public:
    virtual ~LineWriter() = default;
    virtual void println(std::string_view line) = 0;
};

}  // namespace base
