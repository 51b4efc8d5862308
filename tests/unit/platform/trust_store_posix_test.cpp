// Which trusted-authority locations the libcurl transport hands to OpenSSL.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/trust_store_posix.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using platform::posix::chooseTrustLocations;
using platform::posix::hasHashLinks;
using platform::posix::TrustLocations;

class TrustStoreTest : public ::testing::Test {
protected:
    // A directory holding these (empty) entries.
    std::string directory(const std::string& name, const std::vector<std::string>& entries) {
        const fs::path dir = root_ / name;
        fs::create_directories(dir);
        for (const auto& entry : entries) {
            // The files hold no certificate, so the answers expected below can come only from the
            // names.
            std::ofstream(dir / entry).put('\n');
        }
        return dir.string();
    }

    testsupport::ScratchDirectory scratch_{"torvek-trust-"};
    // Refers to the path inside scratch_, which must therefore be declared first.
    const fs::path& root_ = scratch_.path();
};

// A name counts when it is exactly eight lower-case hex digits, a dot and a decimal number.
// "00ff00ff.12" passes; "9d3e8f1a.r0" fails at the r, and "9d3e8f1a.0.pem" at what follows the
// number. One such entry is enough, whatever else the directory holds.
TEST_F(TrustStoreTest, FindsOnlyNamesOpenSslLooksIssuersUpBy) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        bool expected;
    } cases[] = {
        {"a certificate's hash link", {"ca.pem", "9d3e8f1a.0"}, true},
        {"a later sequence number", {"00ff00ff.12"}, true},
        {"no entries", {}, false},
        {"certificates without links", {"ca.pem", "ca-certificates.crt"}, false},
        {"a revocation list's link", {"9d3e8f1a.r0"}, false},
        {"upper-case hex", {"9D3E8F1A.0"}, false},
        {"seven hex digits", {"9d3e8f1.0"}, false},
        {"no sequence number", {"9d3e8f1a."}, false},
        {"a suffix after the number", {"9d3e8f1a.0.pem"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter gives each case a directory of its own, so links from an earlier case cannot
        // turn up in a later one.
        EXPECT_EQ(hasHashLinks(directory("case" + std::to_string(n++), c.entries)), c.expected);
    }
    // A directory that does not exist gives false, not an exception.
    EXPECT_FALSE(hasHashLinks((root_ / "missing").string()));
}

// A named bundle is always used. Without one, the directory that applies is certDir if set,
// otherwise builtInDir, and the bundle is switched off only if that directory has hash links. With
// certDir = plain and builtInDir = hashed, the built-in one is not considered: the result keeps
// the built-in bundle and names plain.
TEST_F(TrustStoreTest, SearchesAHashedDirectoryAloneUnlessABundleIsNamed) {
    const std::string hashed = directory("hashed", {"ca.pem", "9d3e8f1a.0"});
    const std::string plain = directory("plain", {"ca.pem"});
    const std::string missing = (root_ / "missing").string();
    const std::string bundle = "/some/bundle.pem";
    const std::optional<std::string> none;
    struct Case {
        const char* what;
        std::optional<std::string> certFile, certDir, builtInDir;
        // An empty file has two meanings, told apart by noFile: true means no bundle at all, false
        // means that the built-in bundle stays in use. An empty directory likewise names no
        // replacement, as when only certFile is set.
        TrustLocations expected;
    } cases[] = {
        {"nothing set: the built-in directory alone",
         none,
         none,
         hashed,
         {.file = none, .noFile = true, .directory = hashed}},
        {"SSL_CERT_DIR alone replaces the built-in directory",
         none,
         hashed,
         plain,
         {.file = none, .noFile = true, .directory = hashed}},
        {"built-in directory without hash links: the built-in bundle",
         none,
         none,
         plain,
         {.file = none, .noFile = false, .directory = none}},
        {"no built-in directory: the built-in bundle",
         none,
         none,
         none,
         {.file = none, .noFile = false, .directory = none}},
        {"SSL_CERT_DIR without hash links: next to the built-in bundle",
         none,
         plain,
         hashed,
         {.file = none, .noFile = false, .directory = plain}},
        {"SSL_CERT_DIR missing: next to the built-in bundle",
         none,
         missing,
         hashed,
         {.file = none, .noFile = false, .directory = missing}},
        {"SSL_CERT_FILE alone: it, and the built-in directory",
         bundle,
         none,
         hashed,
         {.file = bundle, .noFile = false, .directory = none}},
        {"both set: both are trusted",
         bundle,
         hashed,
         plain,
         {.file = bundle, .noFile = false, .directory = hashed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TrustLocations got = chooseTrustLocations(c.certFile, c.certDir, c.builtInDir);
        // Compared field by field, so that a failure shows which part of the choice differs.
        EXPECT_EQ(got.file, c.expected.file);
        EXPECT_EQ(got.noFile, c.expected.noFile);
        EXPECT_EQ(got.directory, c.expected.directory);
    }
}

}  // namespace
