# Decides whether the tests and the benchmarks are built, and says so at configure time.
# A plain configure builds the library, its tools and the examples. Tests come along when
# asked (LMVX_BUILD_TESTS=ON, which fails without GoogleTest) or, left at AUTO, when this is
# the top-level project and GoogleTest is installed. Benchmarks follow the tests (they run on
# the test camera and share its support code) and, at AUTO, need Google Benchmark installed.
# Sets LMVX_TESTS and LMVX_BENCH.

# lmvx_choose(<out> <what> <option> <package> <package's name> [<reason it is off>]):
# ON or OFF as the option asks; AUTO: whether the package is installed. A reason given makes
# it OFF whatever the option says.
function(lmvx_choose out what option package package_name)
  set(choice "${${option}}")
  string(TOUPPER "${choice}" upper)
  set(built OFF)
  if(ARGC GREATER 5)
    set(why "${ARGV5}")
  elseif(upper STREQUAL "AUTO")
    find_package(${package} QUIET)
    if(${package}_FOUND)
      set(built ON)
      set(why "${package_name} is installed; -D${option}=OFF leaves them out")
    else()
      set(why "${package_name} not found: bash scripts/deps all installs it, -D${option}=ON asks for them")
    endif()
  elseif(choice)
    set(built ON)
    set(why "asked for with ${option}=ON")
  else()
    set(why "${option}=OFF")
  endif()
  if(built)
    message(STATUS "Lumivex: ${what} built (${why})")
  else()
    message(STATUS "Lumivex: ${what} not built (${why})")
  endif()
  set(${out} ${built} PARENT_SCOPE)
endfunction()

string(TOUPPER "${LMVX_BUILD_TESTS}" _lmvx_tests_upper)
if(_lmvx_tests_upper STREQUAL "AUTO" AND NOT PROJECT_IS_TOP_LEVEL)
  lmvx_choose(LMVX_TESTS tests LMVX_BUILD_TESTS GTest GoogleTest
              "not the top-level project; -DLMVX_BUILD_TESTS=ON builds them")
else()
  lmvx_choose(LMVX_TESTS tests LMVX_BUILD_TESTS GTest GoogleTest)
endif()
if(LMVX_TESTS)
  lmvx_choose(LMVX_BENCH benchmarks LMVX_BUILD_BENCH benchmark "Google Benchmark")
else()
  lmvx_choose(LMVX_BENCH benchmarks LMVX_BUILD_BENCH benchmark "Google Benchmark" "they need the tests")
endif()
