# Writes a C++ header that holds each page-side script as a raw string literal, so that the
# scripts stay real .js files in the tree and reach the program without being read at run time.
# Called as: cmake -DOUTPUT=header -DSCRIPTS="a.js|b.js" -P EmbedScripts.cmake
string(REPLACE "|" ";" SCRIPTS "${SCRIPTS}")
set(text "// Generated from platform/calls/js at build time; edit the .js files instead.\n#pragma once\n\n")
string(APPEND text "namespace vtl::pagescripts::embedded {\n")
foreach(script IN LISTS SCRIPTS)
  get_filename_component(stem "${script}" NAME_WE)
  file(READ "${script}" source)
  if(source MATCHES "\\)VTLJS\"")
    message(FATAL_ERROR "${script} holds the raw-string delimiter )VTLJS\"")
  endif()
  string(APPEND text "inline constexpr const char* ${stem} = R\"VTLJS(${source})VTLJS\";\n")
endforeach()
string(APPEND text "}  // namespace vtl::pagescripts::embedded\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
