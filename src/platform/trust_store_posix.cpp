/*
 * Chooses between a hashed certificate directory alone and the bundle: chooseTrustLocations picks
 * the directory, and hasHashLinks scans it up to the first name isHashLinkName accepts.
 */
#include "platform/trust_store_posix.h"

#include <dirent.h>

#include <string_view>

#include "base/ascii.h"

namespace platform::posix {
namespace {

bool isHashLinkName(std::string_view name) {
    constexpr std::size_t kHashDigits = 8;
    // The shortest name that passes has ten characters, and the size test comes first so that
    // index 8 exists.
    if (name.size() < kHashDigits + 2 || name[kHashDigits] != '.') {
        return false;
    }
    for (char c : name.substr(0, kHashDigits)) {
        if (!(base::isAsciiDigit(c) || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    for (char c : name.substr(kHashDigits + 1)) {
        if (!base::isAsciiDigit(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool hasHashLinks(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        // A directory that cannot be opened counts as one without links, which keeps the bundle in
        // use.
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (isHashLinkName(entry->d_name)) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

TrustLocations chooseTrustLocations(const std::optional<std::string>& certFile,
                                    const std::optional<std::string>& certDir,
                                    const std::optional<std::string>& builtInDir) {
    if (!certFile) {
        // A given certDir hides builtInDir even when it has no hash links; there is no second try.
        const std::optional<std::string>& searched = certDir ? certDir : builtInDir;
        if (searched && hasHashLinks(*searched)) {
            return {.file = std::nullopt, .noFile = true, .directory = searched};
        }
    }
    return {.file = certFile, .noFile = false, .directory = certDir};
}

}  // namespace platform::posix
