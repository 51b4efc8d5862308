# Writes OUTPUT, a C++ file that holds INPUT's bytes unchanged as the resource text.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE ${OUTPUT} "// Generated from resources/torvek-cli.properties; do not edit.\n"
     "#include <string_view>\n"
     "namespace torvek::resources {\n"
     "namespace { constexpr char kBytes[] = {${bytes} '\\0'}; }\n"
     "extern const std::string_view kVersionProperties{kBytes, sizeof kBytes - 1};\n"
     "}\n")
