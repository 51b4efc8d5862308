#pragma once

#include <string_view>

namespace base {

// A text sink that takes whole lines. Each implementation ends the line with its own line end,
// writes it in one piece and flushes; a line that cannot be written is dropped without a word.
class LineWriter {
public:
    virtual ~LineWriter() = default;
    // Every line written is UTF-8: each malformed sequence in `line` (a stray byte from an
    // argument, say) goes out as U+FFFD.
    void println(std::string_view line);

protected:
    // One line of well-formed UTF-8, without its line end.
    virtual void writeLine(std::string_view utf8) = 0;
};

}  // namespace base
