# Toolchain of the macOS build on Linux: the whole console cross-built for macOS 12.3 as one
# universal executable (arm64 and x86_64), the way a Mac builds it, with Debian's LLVM:
#   - clang compiles for both architectures at once (-arch arm64 -arch x86_64), with libc++'s
#     headers, our framework declarations (tests/macos/decls) and a Darwin stand-in C library
#     (our wrappers in tests/macos/decls/include over glibc's arm64 headers);
#   - ld64.lld links each slice against text stubs (.tbd) of ours, and llvm-lipo joins the slices;
#     clang's driver runs both, found as "ld64.lld" and "lipo" in VTL_MACOS_TOOLS.
#   - the SDK level (VTL_MACOS_SDK_VERSION, 12.3 by default) decides which of our declarations
#     exist, as the SDK of that Xcode would; the deployment target stays 12.3 at every level;
#   - clang's driver links the compiler's static runtime as on a Mac, from the resource folder
#     VTL_MACOS_CLANG_RESOURCES (lib/darwin/libclang_rt.osx.a, our stand-in).
# scripts/check-macos prepares VTL_MACOS_SDK (the stubs, as an SDK root), VTL_MACOS_TOOLS and
# VTL_MACOS_CLANG_RESOURCES, and picks the libcurl headers of the level (VTL_MACOS_CURL_HEADERS,
# the folder holding curl/; this machine's when empty).
#   cmake -S . -B build-macos-check --toolchain cmake/macos-check.cmake \
#         -DVTL_MACOS_SDK=<dir> -DVTL_MACOS_TOOLS=<dir> -DVTL_MACOS_CLANG_RESOURCES=<dir>
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 21.4)  # the Darwin release of macOS 12.3
set(CMAKE_SYSTEM_PROCESSOR arm64)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VTL_MACOS_SDK VTL_MACOS_TOOLS VTL_MACOS_ARCHS
     VTL_MACOS_SDK_VERSION VTL_MACOS_CLANG_RESOURCES VTL_MACOS_CURL_HEADERS VTL_LLVM_BIN)
set(VTL_MACOS_CHECK ON)
if(NOT VTL_MACOS_SDK OR NOT VTL_MACOS_TOOLS OR NOT VTL_MACOS_CLANG_RESOURCES)
  message(FATAL_ERROR "VTL_MACOS_SDK, VTL_MACOS_TOOLS and VTL_MACOS_CLANG_RESOURCES are needed: "
                      "run scripts/check-macos")
endif()
if(NOT VTL_MACOS_SDK_VERSION)
  set(VTL_MACOS_SDK_VERSION 12.3)
endif()
# As Apple's headers number versions: 13.3 is 130300.
if(NOT VTL_MACOS_SDK_VERSION MATCHES "^([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VTL_MACOS_SDK_VERSION: ${VTL_MACOS_SDK_VERSION} is not MAJOR.MINOR")
endif()
math(EXPR _vtl_sdk_number "${CMAKE_MATCH_1} * 10000 + ${CMAKE_MATCH_2} * 100")

# The LLVM of this release (scripts/llvm): its clang, and the libc++ headers of the same version.
if(NOT VTL_LLVM_BIN)
  set(VTL_LLVM_BIN "$ENV{VTL_LLVM_BIN}")
endif()
if(NOT IS_DIRECTORY "${VTL_LLVM_BIN}")
  message(FATAL_ERROR "VTL_LLVM_BIN: the LLVM folder (scripts/llvm) is needed: run scripts/check-macos")
endif()
get_filename_component(_vtl_llvm_root "${VTL_LLVM_BIN}/.." ABSOLUTE)
find_program(VTL_CLANGXX NAMES clang++ PATHS ${VTL_LLVM_BIN} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
             REQUIRED)
set(CMAKE_CXX_COMPILER ${VTL_CLANGXX})
set(CMAKE_OBJCXX_COMPILER ${VTL_CLANGXX})
# The target names the platform; -arch (from CMAKE_OSX_ARCHITECTURES) picks the slices.
set(CMAKE_CXX_COMPILER_TARGET x86_64-apple-macos12.3)
set(CMAKE_OBJCXX_COMPILER_TARGET x86_64-apple-macos12.3)
if(NOT VTL_MACOS_ARCHS)  # one architecture alone for the table of mistakes
  set(VTL_MACOS_ARCHS "arm64;x86_64")
endif()
set(CMAKE_OSX_ARCHITECTURES "${VTL_MACOS_ARCHS}" CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET 12.3 CACHE STRING "" FORCE)
set(CMAKE_OSX_SYSROOT ${VTL_MACOS_SDK} CACHE PATH "" FORCE)  # our stubs stand in for the SDK
# CMake wants Apple's install_name_tool on Darwin; the build tree's executable is not rewritten.
find_program(VTL_TRUE true REQUIRED)
set(CMAKE_INSTALL_NAME_TOOL ${VTL_TRUE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

get_filename_component(_vtl_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_vtl_decls ${_vtl_root}/tests/macos/decls)
find_path(VTL_LIBCXX_DIR __config PATHS ${_vtl_llvm_root}/include/c++/v1
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(VTL_CROSS_LIBC_DIR stdio.h PATHS /usr/aarch64-linux-gnu/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
# -B: clang's driver joins the slices of each object file with "lipo" too. -resource-dir: clang's
# own headers, and the runtime that its driver adds to every link.
set(_vtl_flags "-B ${VTL_MACOS_TOOLS} -resource-dir ${VTL_MACOS_CLANG_RESOURCES}")
string(APPEND _vtl_flags " -fblocks -nostdinc++ -nostdlibinc -isystem ${VTL_LIBCXX_DIR}")
string(APPEND _vtl_flags " -isystem ${_vtl_decls}/include -isystem ${VTL_CROSS_LIBC_DIR}")
string(APPEND _vtl_flags " -iframework ${_vtl_decls}/Frameworks")
# glibc's own __nonnull and __nullable macros clash with clang's Apple spellings. Apple's C
# library shows POSIX and its BSD extensions without asking, glibc's with _DEFAULT_SOURCE (not
# _GNU_SOURCE: glibc's own extensions are no part of macOS).
string(APPEND _vtl_flags " -U__nonnull -U__nullable -D_DEFAULT_SOURCE")
# The SDK level our declarations play (tests/macos/decls/include/Availability.h).
string(APPEND _vtl_flags " -DVTL_MACOS_SDK_VERSION=${_vtl_sdk_number}")
set(CMAKE_CXX_FLAGS_INIT "${_vtl_flags}")
set(CMAKE_OBJCXX_FLAGS_INIT "${_vtl_flags}")
# The link: libc++ as on a Mac, ld64.lld and llvm-lipo through clang's driver, which adds libSystem
# and then the compiler's runtime.
set(_vtl_link "-resource-dir ${VTL_MACOS_CLANG_RESOURCES} -stdlib=libc++ -fuse-ld=lld")
string(APPEND _vtl_link " -Wno-unused-command-line-argument")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_vtl_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_vtl_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_vtl_link}")
