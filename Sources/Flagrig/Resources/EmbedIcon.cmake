# Writes a C++ source holding a PNG file's bytes, for AppIcon::png().
#   cmake -DPNG=<file> -DOUT=<source> -P EmbedIcon.cmake
file(READ "${PNG}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUT}" "// Made at build time from Resources/flagrig.svg.\n"
                    "#include \"Flagrig/Shell/AppIcon.h\"\n\n"
                    "namespace flagrig {\n\n"
                    "platform::Bytes AppIcon::png() {\n"
                    "  static const unsigned char data[] = {${bytes}};\n"
                    "  return platform::Bytes(data, data + sizeof data);\n"
                    "}\n\n"
                    "}  // namespace flagrig\n")
