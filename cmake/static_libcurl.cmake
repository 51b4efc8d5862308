# libcurl linked from Debian's own archives (libcurl.a and the .a files its dependencies ship),
# for the release build: the loader then maps 13 shared objects at start instead of 31, and their
# symbol lookups were most of a short run's cost. ARCHITECTURE.md ("Start-up and size") gives the
# figures and the cost. scripts/install-deps.sh installs the -dev packages that hold them.
#
# OpenSSL stays shared, so that its security updates reach users without a rebuild. GSS-API
# (Kerberos), SASL and p11-kit ship no usable archive and stay shared as well.
#
# Defines torvek_libcurl, an INTERFACE target to link instead of CURL::libcurl.

find_package(CURL REQUIRED)
find_package(Threads REQUIRED)

# In link order: each archive comes before the ones it needs.
set(torvek_curl_archives
    curl
    nghttp2                          # HTTP/2
    ssh2 psl rtmp ldap lber          # protocols and cookie rules libcurl was built with
    zstd brotlidec brotlicommon z    # content encodings
    gnutls hogweed nettle gmp tasn1  # the TLS library of librtmp and libldap
    idn2 unistring)                  # international host names
set(torvek_curl_shared ssl crypto gssapi_krb5 sasl2 p11-kit)

add_library(torvek_libcurl INTERFACE)
target_include_directories(torvek_libcurl INTERFACE ${CURL_INCLUDE_DIRS})
target_compile_definitions(torvek_libcurl INTERFACE CURL_STATICLIB)
foreach(name IN LISTS torvek_curl_archives)
  find_library(TORVEK_ARCHIVE_${name} NAMES lib${name}.a REQUIRED)
  target_link_libraries(torvek_libcurl INTERFACE ${TORVEK_ARCHIVE_${name}})
endforeach()
foreach(name IN LISTS torvek_curl_shared)
  find_library(TORVEK_SHARED_${name} NAMES ${name} REQUIRED)
  target_link_libraries(torvek_libcurl INTERFACE ${TORVEK_SHARED_${name}})
endforeach()
target_link_libraries(torvek_libcurl INTERFACE Threads::Threads ${CMAKE_DL_LIBS})
