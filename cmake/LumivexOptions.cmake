# Warning and sanitizer flags shared by every target of the project.
function(lmvx_apply_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(LMVX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(LMVX_SANITIZE)
  string(REPLACE "," ";" _lmvx_sanitizers "${LMVX_SANITIZE}")
  set(_lmvx_san_flags "-fsanitize=${LMVX_SANITIZE}" -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_compile_options(${_lmvx_san_flags})
  add_link_options(-fsanitize=${LMVX_SANITIZE})
endif()

if(LMVX_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LMVX_BUILD_FUZZ needs clang (libFuzzer)")
  endif()
  # Undefined behaviour stops the fuzzer like a crash does, instead of scrolling past in its log.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
