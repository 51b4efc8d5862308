/*
 * Breaks text into lines measured in code points. Wrapper gathers words in line_ and appends each
 * completed line to the caller's vector; word() chooses between adding, breaking and cutting, and
 * newLine() starts again at the indent. finish() has to come last, or the line still being filled
 * is lost. column_ is kept apart from the byte length of line_, because multi-byte characters make
 * the two differ.
 */
#include "cmdline/text_wrapper.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.h"

namespace cmdline {
namespace {

// The byte offset just after the first `count` code points.
size_t byteOffset(std::string_view text, size_t count) {
    size_t i = 0;
    for (size_t seen = 0; i < text.size(); ++i) {
        if (!base::isUtf8Continuation(text[i])) {
            // Stops at the lead byte of the next code point, so the bytes continuing the last
            // counted one are included: "éa" with count 1 gives 2.
            if (seen == count) break;
            ++seen;
        }
    }
    return i;
}

std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

}  // namespace

size_t columns(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(),
                                             [](char c) { return !base::isUtf8Continuation(c); }));
}

// column_ is measured from line_, since start has been moved from by then; this needs line_
// declared before column_.
Wrapper::Wrapper(std::vector<std::string>& lines, std::string start, bool hasWord, size_t indent)
    : lines_(lines),
      indent_(indent),
      line_(std::move(start)),
      column_(columns(line_)),
      hasWord_(hasWord) {}

void Wrapper::word(std::string_view word) {
    size_t width = columns(word);
    if (hasWord_) {
        // The 1 is the blank: at column 74 a word of 5 fills the line exactly, a word of 6 goes to
        // the next.
        if (column_ + 1 + width <= kUsageWidth) {
            line_ += ' ';
            line_ += word;
            column_ += 1 + width;
            return;
        }
        newLine();
    }
    // With an indent of 30, a word of 120 columns is cut into 50, 50 and 20. The first test
    // matters when the indent reaches the width: take would be zero or wrap around, so the word is
    // then written whole.
    while (column_ < kUsageWidth && column_ + width > kUsageWidth) {
        size_t take = kUsageWidth - column_;
        size_t cut = byteOffset(word, take);
        line_ += word.substr(0, cut);
        word.remove_prefix(cut);
        width -= take;
        newLine();
    }
    line_ += word;
    column_ += width;
    hasWord_ = true;
}

void Wrapper::words(std::string_view text) {
    for (auto w : splitWords(text)) word(w);
}

void Wrapper::newLine() {
    // An indent with no words trims to nothing, so a break on an unused line leaves an empty line.
    trimEnd();
    lines_.push_back(std::move(line_));
    line_.assign(indent_, ' ');
    column_ = indent_;
    hasWord_ = false;
}

void Wrapper::finish() {
    trimEnd();
    if (!line_.empty()) lines_.push_back(std::move(line_));
    line_.clear();
}

void Wrapper::trimEnd() {
    auto end = line_.find_last_not_of(' ');
    line_.resize(end == std::string::npos ? 0 : end + 1);
}

}  // namespace cmdline
