# Install rules: the console, what a desktop needs to list, launch and describe it, its manual
# pages and its documentation (copyright, changelog). The Debian package (cmake/Package.cmake) is
# made from these same rules.
include(GNUInstallDirs)

set(VTL_APP_ID org.vantrel.Console)
set(VTL_PROJECT_URL "https://vantrel.example/console" CACHE STRING
    "Project home page, also where the README's screenshot is published")

find_program(VTL_RSVG_CONVERT rsvg-convert REQUIRED)
set(_vtl_icon_png ${CMAKE_CURRENT_BINARY_DIR}/data/${VTL_APP_ID}.png)
add_custom_command(
  OUTPUT ${_vtl_icon_png}
  COMMAND ${VTL_RSVG_CONVERT} --width 128 --height 128 --format png
          --output ${_vtl_icon_png} ${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.svg
  DEPENDS ${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.svg
  COMMENT "Rendering the 128 px icon" VERBATIM)
add_custom_target(vtl_icon ALL DEPENDS ${_vtl_icon_png})

# The release entries come from data/changelog (cmake/Release.cmake).
configure_file(${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.metainfo.xml.in
               ${CMAKE_CURRENT_BINARY_DIR}/data/${VTL_APP_ID}.metainfo.xml @ONLY)

# Manual pages and the changelog are installed compressed at gzip's best, without a name or a time
# stamp in the header, so that two builds give the same bytes.
find_program(VTL_GZIP gzip REQUIRED)
function(vtl_gzip source output)
  cmake_path(REMOVE_EXTENSION output LAST_ONLY OUTPUT_VARIABLE plain)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND ${VTL_GZIP} -9 -n -f ${plain}
    DEPENDS ${source}
    COMMENT "Compressing ${output}" VERBATIM)
endfunction()

# The manual page, in English and in French, with the version and date of the changelog.
set(_vtl_manuals "")
foreach(_vtl_lang en fr)
  set(_vtl_suffix "")
  set(_vtl_mandir ${CMAKE_INSTALL_MANDIR}/man1)
  if(NOT _vtl_lang STREQUAL "en")
    set(_vtl_suffix ".${_vtl_lang}")
    set(_vtl_mandir ${CMAKE_INSTALL_MANDIR}/${_vtl_lang}/man1)
  endif()
  set(_vtl_page ${CMAKE_CURRENT_BINARY_DIR}/data/man/${_vtl_lang}/vantrel-console.1)
  configure_file(${PROJECT_SOURCE_DIR}/data/vantrel-console${_vtl_suffix}.1.in ${_vtl_page} @ONLY)
  vtl_gzip(${_vtl_page} ${CMAKE_CURRENT_BINARY_DIR}/data/man-gz/${_vtl_lang}/vantrel-console.1.gz)
  list(APPEND _vtl_manuals ${CMAKE_CURRENT_BINARY_DIR}/data/man-gz/${_vtl_lang}/vantrel-console.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/man-gz/${_vtl_lang}/vantrel-console.1.gz
          DESTINATION ${_vtl_mandir})
endforeach()

# A native Debian package's changelog is changelog.gz; the copyright file is in Debian's
# machine-readable format.
set(_vtl_changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/data/doc/changelog.gz)
vtl_gzip(${VTL_CHANGELOG} ${_vtl_changelog_gz})
add_custom_target(vtl_docs ALL DEPENDS ${_vtl_manuals} ${_vtl_changelog_gz})
set(VTL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/vantrel-console)

install(TARGETS vantrel-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VTL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${_vtl_icon_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/128x128/apps)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/data/${VTL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${_vtl_changelog_gz} DESTINATION ${VTL_DOC_DIR})
