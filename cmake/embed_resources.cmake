# Writes OUTPUT: a C++ file holding each PNG in RESOURCE_DIR as a byte array and a function
# FUNCTION (HINSTANCE module) that registers them with a resource module by the number in
# their names (kind_NUMBER_anything.png, kind "icon", "bitmap" or "cursor").
file(GLOB pictures ${RESOURCE_DIR}/*.png)
list(SORT pictures)
set(arrays "")
set(registrations "")
foreach(picture IN LISTS pictures)
  get_filename_component(name ${picture} NAME_WE)
  string(REGEX MATCH "^(icon|bitmap|cursor)_([0-9]+)_" matched ${name})
  if(NOT matched)
    continue()
  endif()
  set(kind ${CMAKE_MATCH_1})
  set(number ${CMAKE_MATCH_2})
  file(READ ${picture} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const uint8_t k_${name}[] = {${bytes}};\n")
  if(kind STREQUAL "icon")
    set(type kIcon)
  elseif(kind STREQUAL "cursor")
    set(type kCursor)
  else()
    set(type kBitmap)
  endif()
  string(APPEND registrations
         "  platform::RegisterResource(module, platform::ResourceType::${type}, ${number}, k_${name});\n")
endforeach()
file(WRITE ${OUTPUT}.tmp
     "// Generated from the PNG files of ${RESOURCE_DIR}.\n"
     "#include <cstdint>\n#include \"platform/gdi/resources.h\"\n"
     "namespace {\n${arrays}}  // namespace\n"
     "void ${FUNCTION}(HINSTANCE module) {\n${registrations}}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
