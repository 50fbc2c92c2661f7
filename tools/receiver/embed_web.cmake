# Writes the C++ definitions of the live page's files (receiver/embedded.h):
#   cmake -DOUTPUT=<file.cpp> -DWEB_DIR=<folder> -DFILES=<name,name...> -P embed_web.cmake
set(text "// Written by embed_web.cmake from ${WEB_DIR}; do not edit.\n\n")
string(APPEND text "#include \"receiver/embedded.h\"\n\nnamespace receiver::embedded {\n\nnamespace {\n")
string(REPLACE "," ";" FILES "${FILES}")
set(entries "")
set(index 0)
foreach(name IN LISTS FILES)
  file(READ "${WEB_DIR}/${name}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND text "const unsigned char kData${index}[] = {\n    ${bytes}0x00};\n")
  # The trailing 0x00 keeps an empty file legal C++; it is not part of the size.
  string(APPEND entries "    {\"${name}\", kData${index}, sizeof kData${index} - 1},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "} // namespace\n\nconst File kFiles[] = {\n${entries}};\n")
string(APPEND text "const std::size_t kFileCount = ${index};\n\n} // namespace receiver::embedded\n")
file(WRITE "${OUTPUT}" "${text}")
