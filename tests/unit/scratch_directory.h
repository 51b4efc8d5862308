#pragma once

// A directory of a test's own under the system's temporary directory, removed with everything
// in it when the object goes.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace testsupport {

class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& prefix) {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace testsupport
