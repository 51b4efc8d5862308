#pragma once

// Fills the lines of the help text with words.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cmdline {

constexpr size_t kUsageWidth = 80;

// Columns are counted in code points: every byte that does not continue a UTF-8 sequence.
size_t columns(std::string_view text);

// Fills lines of at most kUsageWidth columns with words; a word too long for any line is cut.
class Wrapper {
public:
    // `start` is the beginning of the first line; `hasWord` tells whether it already counts as
    // holding a word (so that the next word needs a blank before it).
    Wrapper(std::vector<std::string>& lines, std::string start, bool hasWord, size_t indent);

    void word(std::string_view word);
    // Each word of `text`, split at blanks.
    void words(std::string_view text);
    // Ends the current line and goes on with the next.
    void newLine();
    // Ends the last line; one left empty is dropped.
    void finish();

private:
    void trimEnd();

    std::vector<std::string>& lines_;
    size_t indent_;
    std::string line_;
    size_t column_;
    bool hasWord_;
};

}  // namespace cmdline
