# Writes the keypad's images (8-bit bitmap files) into a C++ source as byte
# arrays with a lookup by image number.
#   cmake -DIMAGES_DIR=... -DNUMBERS="732;733;..." -DOUTPUT=... -P embed_images.cmake
set(source "// Generated from the keypad's images: do not edit.\n#include \"ui/win32/views.h\"\n\nnamespace qvl::win32ui {\nnamespace {\n")
set(table "")
foreach(number IN LISTS NUMBERS)
  set(file ${IMAGES_DIR}/${number}.bmp)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "keypad image ${file} is missing")
  endif()
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND source "const unsigned char kImage${number}[] = {${bytes}};\n")
  string(APPEND table "    {${number}, kImage${number}, ${size}},\n")
endforeach()
string(APPEND source "const EmbeddedImage kImages[] = {\n${table}};\n}  // namespace\n\n"
  "const EmbeddedImage* FindKeypadImage(int number) {\n"
  "  for (const EmbeddedImage& image : kImages) {\n"
  "    if (image.number == number) return &image;\n"
  "  }\n  return nullptr;\n}\n\n}  // namespace qvl::win32ui\n")
file(WRITE ${OUTPUT} "${source}")
