// Process entry: hands the arguments to the front end and ends with its exit code.
#include <string>
#include <vector>

#include "cli/torvek_cli.h"

#ifdef _WIN32
#include "platform/utf16_windows.h"

// Windows gives the arguments as UTF-16 (linked with -municode); the program works in UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
    for (int i = 1; i < argc; ++i) {
        args.push_back(platform::windows::toUtf8(argv[i]));
    }
    torvek::TorvekCli::main(args);
}
#else
int main(int argc, char** argv) {
    torvek::TorvekCli::main(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
