# The macOS side: the compiler settings of every library's Cocoa files, the libraries and
# frameworks, and the .app bundle of the console. The same on a Mac and in the cross-build on
# Linux (cmake/macos-check.cmake, VTL_MACOS_CHECK), where only where the libraries come from
# differs: our text stubs stand in for the system's libraries there. Each library chooses its
# own Cocoa files and names the frameworks they call (vtl_cocoa_settings).

# Mistakes that compile silently otherwise: a selector nobody declares, a method missing from a
# class or protocol, an API newer than macOS 12.3 outside @available, a nil passed where
# the API wants an object.
set(VTL_COCOA_WARNINGS
  -Wobjc-method-access -Wundeclared-selector -Wincomplete-implementation -Wprotocol
  -Wunguarded-availability -Wnullable-to-nonnull-conversion)

# uriparser is not part of macOS: it goes inside the bundle, in Contents/Frameworks, named by
# @rpath so that the executable finds it there and nowhere else.
set(VTL_URIPARSER_INSTALL_NAME "@rpath/liburiparser.1.dylib")

# Defines nlohmann_json::nlohmann_json and sets VTL_CURL, VTL_URIPARSER (targets to link) and
# VTL_URIPARSER_BUNDLED (the library file the bundle carries, or a target making it).
macro(vtl_cocoa_dependencies)
  if(VTL_MACOS_CHECK)
    _vtl_cocoa_check_dependencies()
  else()
    find_package(nlohmann_json 3 REQUIRED)
    find_package(CURL REQUIRED)  # the system's libcurl
    set(VTL_CURL CURL::libcurl)
    # Homebrew's or MacPorts' uriparser names itself by its absolute path, which no other Mac has:
    # a copy named by @rpath is linked, and that copy goes into the bundle.
    find_path(VTL_URIPARSER_INCLUDE_DIR uriparser/Uri.h REQUIRED)
    find_library(VTL_URIPARSER_LIBRARY NAMES uriparser REQUIRED)
    find_program(VTL_INSTALL_NAME_TOOL install_name_tool REQUIRED)
    get_filename_component(_vtl_uriparser_real ${VTL_URIPARSER_LIBRARY} REALPATH)
    set(VTL_URIPARSER_BUNDLED ${CMAKE_BINARY_DIR}/Frameworks/liburiparser.1.dylib)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/Frameworks)
    file(COPY_FILE ${_vtl_uriparser_real} ${VTL_URIPARSER_BUNDLED})
    execute_process(COMMAND ${VTL_INSTALL_NAME_TOOL} -id ${VTL_URIPARSER_INSTALL_NAME}
                            ${VTL_URIPARSER_BUNDLED} COMMAND_ERROR_IS_FATAL ANY)
    add_library(vtl_uriparser SHARED IMPORTED)
    set_target_properties(vtl_uriparser PROPERTIES
      IMPORTED_LOCATION ${VTL_URIPARSER_BUNDLED}
      IMPORTED_SONAME ${VTL_URIPARSER_INSTALL_NAME}
      INTERFACE_INCLUDE_DIRECTORIES ${VTL_URIPARSER_INCLUDE_DIR})
    set(VTL_URIPARSER vtl_uriparser)
  endif()
endmacro()

# On Linux: the headers of nlohmann-json, libcurl and uriparser from Debian's packages (only their
# own folders: the rest of /usr/include is the host's C library), linked against our stubs. The
# libcurl headers are the SDK level's when the check gives them (VTL_MACOS_CURL_HEADERS: macOS
# 12.3's libcurl is older than Debian's).
macro(_vtl_cocoa_check_dependencies)
  set(_vtl_headers ${CMAKE_BINARY_DIR}/third_party_headers)
  file(MAKE_DIRECTORY ${_vtl_headers})
  foreach(_vtl_pair nlohmann:json.hpp curl:curl.h uriparser:Uri.h)
    string(REPLACE ":" ";" _vtl_pair ${_vtl_pair})
    list(GET _vtl_pair 0 _vtl_folder)
    list(GET _vtl_pair 1 _vtl_file)
    find_path(VTL_${_vtl_folder}_HEADERS ${_vtl_folder}/${_vtl_file}
              PATHS /usr/include /usr/include/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(_vtl_from ${VTL_${_vtl_folder}_HEADERS})
    if(_vtl_folder STREQUAL "curl" AND VTL_MACOS_CURL_HEADERS)
      set(_vtl_from ${VTL_MACOS_CURL_HEADERS})
    endif()
    file(CREATE_LINK ${_vtl_from}/${_vtl_folder} ${_vtl_headers}/${_vtl_folder} SYMBOLIC)
  endforeach()
  # What the link reads besides the objects, so that a change to a stub or to the compiler's
  # runtime links again.
  file(GLOB_RECURSE VTL_MACOS_LINK_INPUTS ${PROJECT_SOURCE_DIR}/tests/macos/decls/stubs/*.tbd)
  list(APPEND VTL_MACOS_LINK_INPUTS ${VTL_MACOS_CLANG_RESOURCES}/lib/darwin/libclang_rt.osx.a)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_vtl_headers})
  add_library(vtl_curl SHARED IMPORTED)
  set_target_properties(vtl_curl PROPERTIES
    IMPORTED_LOCATION ${CMAKE_OSX_SYSROOT}/usr/lib/libcurl.tbd
    INTERFACE_INCLUDE_DIRECTORIES ${_vtl_headers})
  set(VTL_CURL vtl_curl)
  add_library(vtl_uriparser SHARED IMPORTED)
  set_target_properties(vtl_uriparser PROPERTIES
    IMPORTED_LOCATION ${PROJECT_SOURCE_DIR}/tests/macos/decls/stubs/uriparser/liburiparser.tbd
    IMPORTED_SONAME ${VTL_URIPARSER_INSTALL_NAME}
    INTERFACE_INCLUDE_DIRECTORIES ${_vtl_headers})
  set(VTL_URIPARSER vtl_uriparser)
  # Debian's mirror gives no uriparser source to build for Darwin here: the bundle carries a
  # Mach-O library of that install name, empty, in the place of the one a Mac build copies.
  set(_vtl_placeholder ${CMAKE_BINARY_DIR}/uriparser_placeholder.cpp)
  file(WRITE ${_vtl_placeholder} "// The place of uriparser in the bundle built on Linux.\n")
  add_library(vtl_uriparser_placeholder SHARED ${_vtl_placeholder})
  set_target_properties(vtl_uriparser_placeholder PROPERTIES
    OUTPUT_NAME uriparser SOVERSION 1 INSTALL_NAME_DIR "@rpath" BUILD_WITH_INSTALL_NAME_DIR ON)
  set(VTL_URIPARSER_BUNDLED vtl_uriparser_placeholder)
endmacro()

# A library's Cocoa files: ARC, the warnings above, and the frameworks that it calls, with the
# Objective-C runtime, named rather than reached through another framework.
#   vtl_cocoa_settings(<target> <framework>...)
function(vtl_cocoa_settings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:OBJCXX>:-fobjc-arc> ${VTL_COCOA_WARNINGS})
  set_target_properties(${target} PROPERTIES XCODE_ATTRIBUTE_CLANG_ENABLE_OBJC_ARC YES)
  foreach(framework IN LISTS ARGN)
    target_link_libraries(${target} PUBLIC "-framework ${framework}")
  endforeach()
  target_link_libraries(${target} PUBLIC objc)
endfunction()

# The application's icon, made from our SVG at build time.
function(_vtl_cocoa_icon target)
  find_program(VTL_RSVG_CONVERT rsvg-convert REQUIRED)
  find_program(VTL_PYTHON3 python3 REQUIRED)
  set(icon ${CMAKE_BINARY_DIR}/icon/VantrelConsole.icns)
  set(svg ${PROJECT_SOURCE_DIR}/data/org.vantrel.Console.svg)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${VTL_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/make_icns.py ${VTL_RSVG_CONVERT} ${svg} ${icon}
    DEPENDS ${svg} ${PROJECT_SOURCE_DIR}/cmake/make_icns.py
    COMMENT "Making the application icon" VERBATIM)
  target_sources(${target} PRIVATE ${icon})
  set_source_files_properties(${icon} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  set_target_properties(${target} PROPERTIES MACOSX_BUNDLE_ICON_FILE VantrelConsole.icns)
endfunction()

# The console as "Vantrel Console.app", with our Info.plist, its icon and uriparser inside.
function(vtl_cocoa_bundle target)
  set_target_properties(${target} PROPERTIES
    MACOSX_BUNDLE TRUE
    OUTPUT_NAME "Vantrel Console"
    MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/cmd/console/Info.plist.in
    MACOSX_BUNDLE_BUNDLE_NAME "Vantrel Console"
    MACOSX_BUNDLE_GUI_IDENTIFIER "org.vantrel.Console"
    MACOSX_BUNDLE_SHORT_VERSION_STRING "${PROJECT_VERSION}"
    MACOSX_BUNDLE_BUNDLE_VERSION "${PROJECT_VERSION}"
    XCODE_ATTRIBUTE_PRODUCT_BUNDLE_IDENTIFIER "org.vantrel.Console"
    # Only the bundle's own Frameworks folder: no build machine's path in the executable.
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "@executable_path/../Frameworks")
  _vtl_cocoa_icon(${target})
  if(VTL_MACOS_LINK_INPUTS)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${VTL_MACOS_LINK_INPUTS})
  endif()
  if(TARGET ${VTL_URIPARSER_BUNDLED})
    set(library $<TARGET_FILE:${VTL_URIPARSER_BUNDLED}>)
    add_dependencies(${target} ${VTL_URIPARSER_BUNDLED})
  else()
    set(library ${VTL_URIPARSER_BUNDLED})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_BUNDLE_CONTENT_DIR:${target}>/Frameworks
    COMMAND ${CMAKE_COMMAND} -E copy ${library}
            $<TARGET_BUNDLE_CONTENT_DIR:${target}>/Frameworks/liburiparser.1.dylib
    VERBATIM)
endfunction()
