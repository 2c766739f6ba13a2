# Run by CPack on the staged files before it packs them: strips the programs the way Debian's
# dh_strip does, the compiler's identification (.comment, .note) and unneeded symbols included.
# CPACK_VTL_STRIP names the strip program.
file(GLOB_RECURSE _vtl_staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
if(NOT _vtl_staged)
  message(FATAL_ERROR "PackageStrip: no program staged under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(_vtl_program IN LISTS _vtl_staged)
  execute_process(
    COMMAND ${CPACK_VTL_STRIP} --remove-section=.comment --remove-section=.note --strip-unneeded
            ${_vtl_program}
    RESULT_VARIABLE _vtl_result)
  if(NOT _vtl_result EQUAL 0)
    message(FATAL_ERROR "PackageStrip: ${CPACK_VTL_STRIP} failed on ${_vtl_program}")
  endif()
endforeach()
