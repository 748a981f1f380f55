# Warning and sanitizer flags shared by every target of the project.
function(lmvx_apply_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LMVX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# Builds that only run tests (CI) need no more debug information than line tables: stack
# traces still name file and line, and compiling and linking take far less time.
if(LMVX_LINE_TABLES_ONLY)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g1)
  endif()
endif()
if(LMVX_LINKER)
  add_link_options(-fuse-ld=${LMVX_LINKER})
endif()
# A program records only the shared libraries it uses (Debian's gcc does so by default, clang
# does not): a test that never touches the image codecs then starts without loading them and
# the hundred-odd libraries behind them, which under the sanitizers took a third of a second
# per test process.
add_link_options(LINKER:--as-needed)

if(LMVX_SANITIZE)
  string(REPLACE "," ";" _lmvx_sanitizers "${LMVX_SANITIZE}")
  set(_lmvx_san_flags "-fsanitize=${LMVX_SANITIZE}" -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_lmvx_san_flags})
  add_link_options(-fsanitize=${LMVX_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang puts the sanitizer runtime into programs only: the shared library leaves its
    # symbols to the program that loads it, and plain C programs (which load the C++ library)
    # need the runtime's C++ half.
    set(LMVX_SHARED_LIBRARY_UNDEFINED_OK ON)
    add_link_options($<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime>
                     $<$<LINK_LANGUAGE:C>:-lstdc++>)
  endif()
endif()

if(LMVX_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LMVX_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  # Undefined behaviour stops the fuzzer like a crash does, instead of scrolling past in its log.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
