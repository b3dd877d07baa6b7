# Checked builds.
#
# ZADAVUD_SANITIZE: the project's code (libraries, tools, tests) built with
# AddressSanitizer and UndefinedBehaviorSanitizer; any undefined behaviour in the
# project's code stops the program (-fno-sanitize-recover).  ROOT's libraries
# come from the wheel uninstrumented, so only the project's code is checked;
# what ROOT allocates and keeps for the life of the process is kept out of the
# leak reports by the suppressions in tests/sanitizers/lsan.supp (see
# tests/sanitizers/README.md).  UBSan's dynamic-type check (vptr) is left out:
# the dictionaries instantiate ROOT's collection-proxy template, which takes
# member offsets through a made-up pointer (0x1000), and that check would load
# a vtable pointer from it and crash at library load.
#
# ZADAVUD_FUZZ (clang only): adds libFuzzer's coverage instrumentation and the
# fuzz targets in fuzz/.  Usually on together with ZADAVUD_SANITIZE, so one
# build serves the sanitizer test run and the fuzzing.
option(ZADAVUD_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ZADAVUD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(ZADAVUD_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize=vptr
                      -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

if(ZADAVUD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZADAVUD_FUZZ needs clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
