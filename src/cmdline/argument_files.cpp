#include "cmdline/argument_files.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace cmdline {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Splits a file's text into arguments. Quoted parts join the unquoted text around them, so
// --name="a b" is one argument. A backslash is an ordinary character (Windows paths), and a
// quote left open ends at the end of its line.
std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> result;
    std::string current;
    bool inToken = false;
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (isSpace(c)) {
            if (inToken) {
                result.push_back(std::move(current));
                current.clear();
                inToken = false;
            }
            ++i;
        } else if (c == '#') {
            // A comment runs to the end of its line, also when it follows a word directly.
            while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
        } else if (c == '"' || c == '\'') {
            inToken = true;
            ++i;
            while (i < text.size() && text[i] != c && text[i] != '\n' && text[i] != '\r') {
                current += text[i++];
            }
            if (i < text.size() && text[i] == c) ++i;
        } else {
            inToken = true;
            current += c;
            ++i;
        }
    }
    if (inToken) result.push_back(std::move(current));
    return result;
}

// The file's text, or nothing when it cannot be opened (then the reference stays as typed).
std::optional<std::string> readFile(const std::filesystem::path& path, const std::string& name) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return std::nullopt;
    std::string text;
    char buffer[8192];
    while (in) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) throw ArgumentFileException("cannot read argument file '" + name + "'");
    return text;
}

// The file's canonical name, by which a second reference to it is known.
std::u8string identity(const std::filesystem::path& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    if (!error) return canonical.generic_u8string();
    auto absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute.lexically_normal()).generic_u8string();
}

class Expander {
public:
    std::vector<std::string> expand(const std::vector<std::string>& args) {
        // An explicit stack rather than recursion: a chain of nested files cannot exhaust the
        // call stack.
        struct Frame {
            std::vector<std::string> args;
            size_t next = 0;
        };
        std::vector<Frame> stack;
        stack.push_back(Frame{args, 0});
        std::vector<std::string> result;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.args.size()) {
                stack.pop_back();
                continue;
            }
            std::string arg = std::move(frame.args[frame.next++]);
            if (arg.starts_with("@@")) {
                result.push_back(arg.substr(1));
            } else if (arg.size() > 1 && arg[0] == '@') {
                auto contents = open(arg.substr(1));
                if (!contents) {
                    result.push_back(std::move(arg));
                } else if (!contents->empty()) {
                    // `frame` may dangle after the push; it is not used again.
                    stack.push_back(Frame{std::move(*contents), 0});
                }
            } else {
                result.push_back(std::move(arg));
            }
        }
        return result;
    }

private:
    // The arguments of the named file: empty when it was already expanded in this run, nothing
    // when it cannot be opened.
    std::optional<std::vector<std::string>> open(const std::string& name) {
        // A NUL would cut the name short and open some other file.
        if (name.find('\0') != std::string::npos) return std::nullopt;
        std::filesystem::path path;
        try {
            path = std::filesystem::path(std::u8string(name.begin(), name.end()));
        } catch (const std::exception&) {
            return std::nullopt;  // not a name this system can spell
        }
        auto key = identity(path);
        if (seen_.contains(key)) return std::vector<std::string>{};
        auto text = readFile(path, name);
        if (!text) return std::nullopt;
        seen_.insert(std::move(key));
        // Editors on Windows often begin a UTF-8 file with a byte order mark; it is no text.
        std::string_view body = *text;
        if (body.starts_with(kUtf8ByteOrderMark)) body.remove_prefix(kUtf8ByteOrderMark.size());
        return splitArguments(body);
    }

    std::set<std::u8string> seen_;
};

}  // namespace

std::vector<std::string> expandArgumentFiles(const std::vector<std::string>& args) {
    return Expander().expand(args);
}

}  // namespace cmdline
