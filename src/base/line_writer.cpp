/*
 * Replaces malformed UTF-8 before a line reaches the subclass's writeLine.
 */
#include "base/line_writer.h"

#include "base/text.h"

namespace base {

void LineWriter::println(std::string_view line) {
    writeLine(wellFormedUtf8(line));
}

}  // namespace base
