# How a library's headers are reached. Every library of the program is a folder with a target of
# its own, and its headers are included by their path from the project's root
# ("platform/keys/credstore.h"), but never through the project's root: each target is given its own
# folders of links to the headers it may see. The PUBLIC headers go to the target's own sources and
# to whatever links it; the PRIVATE ones to the target's own sources only. A file that includes a
# header its library does not link, or another library's private header, fails to compile: the
# header is not found.
#   vtl_headers(<target> [PUBLIC <header>...] [PRIVATE <header>...])
function(vtl_headers target)
  cmake_parse_arguments(H "" "" "PUBLIC;PRIVATE" ${ARGN})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  get_target_property(type ${target} TYPE)
  foreach(scope PUBLIC PRIVATE)
    set(stage ${PROJECT_BINARY_DIR}/headers/${target}/${scope})
    # Made afresh at each configuration, so that a header taken off a list is no longer found.
    file(REMOVE_RECURSE ${stage})
    file(MAKE_DIRECTORY ${stage}/${folder})
    foreach(header IN LISTS H_${scope})
      if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        message(FATAL_ERROR "${target}: no header ${folder}/${header}")
      endif()
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${stage}/${folder}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  set(stage ${PROJECT_BINARY_DIR}/headers/${target})
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${stage}/PUBLIC)
  else()
    target_include_directories(${target} PUBLIC ${stage}/PUBLIC PRIVATE ${stage}/PRIVATE)
  endif()
endfunction()
