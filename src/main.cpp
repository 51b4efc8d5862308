// Process entry: hands the arguments to the front end and ends with its exit code.
#include <string>
#include <vector>

#include "cli/torvek_cli.h"

int main(int argc, char** argv) {
    torvek::TorvekCli::main(std::vector<std::string>(argv + 1, argv + argc));
}
