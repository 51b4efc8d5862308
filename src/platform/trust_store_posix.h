#pragma once

#include <optional>
#include <string>

// Where the libcurl transport tells OpenSSL to find the trusted certificate authorities.

namespace platform::posix {

struct TrustLocations {
    // CURLOPT_CAINFO: unset keeps libcurl's built-in bundle; `noFile` turns the bundle off, so
    // that only the directory is searched.
    std::optional<std::string> file;
    bool noFile = false;
    // CURLOPT_CAPATH: unset keeps libcurl's built-in directory.
    std::optional<std::string> directory;
};

// A bundle named by SSL_CERT_FILE is read whole, next to the directory SSL_CERT_DIR names.
// Without SSL_CERT_FILE the hashed directory (SSL_CERT_DIR, else libcurl's built-in one) is
// searched alone: OpenSSL then reads only the issuers a handshake asks for, where parsing the
// whole system bundle would cost more than the rest of a run. A directory without hash links
// cannot be searched, so the built-in bundle stays in use next to it.
TrustLocations chooseTrustLocations(const std::optional<std::string>& certFile,
                                    const std::optional<std::string>& certDir,
                                    const std::optional<std::string>& builtInDir);

// Whether `directory` holds an entry named the way OpenSSL looks an issuer up: the subject
// name's hash as eight lower-case hex digits, a dot, a sequence number ("9d3e8f1a.0").
bool hasHashLinks(const std::string& directory);

}  // namespace platform::posix
