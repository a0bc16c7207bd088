# Embeds the library images of images/ into the launcher: each file becomes a
# byte array behind a function of images.hpp. Run as a build step:
#   cmake -DIMAGES_DIR=<images> -DOUT=<file.cpp> -P images.cmake
set(names wide.png tall.png hero.jpg logo.png icon.png)
set(text "// Generated from ${IMAGES_DIR} by images.cmake; do not edit.\n")
string(APPEND text "#include \"steamvr/shortcut/images.hpp\"\n\nnamespace orvane::steamvr::shortcut::images {\n")
foreach(name IN LISTS names)
  string(MAKE_C_IDENTIFIER ${name} id)
  file(READ ${IMAGES_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND text "namespace {\nconstexpr char ${id}_bytes[] = {${bytes}};\n}\n")
  string(APPEND text "std::string_view ${id}() { return {${id}_bytes, ${size}}; }\n\n")
endforeach()
string(APPEND text "}  // namespace orvane::steamvr::shortcut::images\n")
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
