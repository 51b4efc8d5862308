#pragma once

#include <string>
#include <vector>

namespace torvek {

class TorvekCli {
public:
    [[noreturn]] static void main(const std::vector<std::string>& args);
};

}  // namespace torvek
