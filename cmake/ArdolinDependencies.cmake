# What each optional part needs, looked up once for the whole tree, and the
# decision whether the part is built. After this file, ARDOLIN_BUILD_<PART>
# is a plain TRUE or FALSE in every folder (the cache keeps AUTO, ON or OFF),
# so a folder only writes if(ARDOLIN_BUILD_<PART>).
#
# Each look-up is followed by the Debian package that provides it, which is
# what the configure message names when it is missing.

# Google Benchmark: the benchmarks of every layer (bench/, batch/, tools/).
ardolin_part_wanted(ARDOLIN_BUILD_BENCHMARKS wanted)
if(wanted)
  find_package(benchmark QUIET)
endif()
ardolin_part_enabled(ARDOLIN_BUILD_BENCHMARKS enabled "the benchmarks"
  benchmark_FOUND libbenchmark-dev)
set(ARDOLIN_BUILD_BENCHMARKS ${enabled})

# The season layer (season/, when the tree has it): least-squares fits per
# season with Ceres' TinySolver and automatic derivatives, headers over Eigen.
set(ARDOLIN_SEASON_FOUND TRUE)
if(EXISTS "${PROJECT_SOURCE_DIR}/season/CMakeLists.txt")
  ardolin_part_wanted(ARDOLIN_BUILD_SEASON wanted)
  if(wanted)
    find_package(Eigen3 3.3 QUIET NO_MODULE)
    find_path(ARDOLIN_CERES_INCLUDE ceres/tiny_solver_autodiff_function.h)
  endif()
  ardolin_part_enabled(ARDOLIN_BUILD_SEASON enabled "the season layer"
    Eigen3_FOUND libeigen3-dev
    ARDOLIN_CERES_INCLUDE libceres-dev)
  set(ARDOLIN_BUILD_SEASON ${enabled})
  set(ARDOLIN_SEASON_FOUND ${enabled})
else()
  set(ARDOLIN_BUILD_SEASON FALSE)
endif()

# The ardolin command: CLI11 parses its command line, GDAL reads and writes
# rasters, PLplot draws `ardolin plot`, xxHash checksums the journal's
# blocks; its GeoTIFF writer compresses with libdeflate on every core and
# lays the file out with libtiff. Its season subcommands need the season
# layer.
ardolin_part_wanted(ARDOLIN_BUILD_TOOLS wanted)
if(wanted)
  find_package(CLI11 CONFIG QUIET)
  find_package(GDAL CONFIG QUIET)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(PLPLOT QUIET IMPORTED_TARGET plplot)
    pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
    pkg_check_modules(LIBTIFF QUIET IMPORTED_TARGET libtiff-4)
    pkg_check_modules(XXHASH QUIET IMPORTED_TARGET libxxhash)
  endif()
endif()
ardolin_part_enabled(ARDOLIN_BUILD_TOOLS enabled "the ardolin command"
  CLI11_FOUND libcli11-dev
  GDAL_FOUND libgdal-dev
  PkgConfig_FOUND pkg-config
  PLPLOT_FOUND libplplot-dev
  LIBDEFLATE_FOUND libdeflate-dev
  LIBTIFF_FOUND libtiff-dev
  XXHASH_FOUND libxxhash-dev
  ARDOLIN_SEASON_FOUND "libeigen3-dev libceres-dev")
set(ARDOLIN_BUILD_TOOLS ${enabled})

# The Python package: an interpreter (found by FindPython3; Debian's
# /usr/bin/python3 is the one Debian's numpy serves, so the presets pass it
# as Python3_EXECUTABLE) with numpy, and pytest for its tests.
ardolin_part_wanted(ARDOLIN_BUILD_PYTHON wanted)
set(ARDOLIN_PYTHON_NUMPY FALSE)
set(ARDOLIN_PYTHON_PYTEST TRUE)
if(wanted)
  find_package(Python3 COMPONENTS Interpreter QUIET)
  if(Python3_Interpreter_FOUND)
    execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import numpy"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      set(ARDOLIN_PYTHON_NUMPY TRUE)
    endif()
    if(ARDOLIN_BUILD_TESTS)
      execute_process(COMMAND "${Python3_EXECUTABLE}" -c "import pytest"
                      RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(NOT status EQUAL 0)
        set(ARDOLIN_PYTHON_PYTEST FALSE)
      endif()
    endif()
  endif()
endif()
if(wanted AND Python3_Interpreter_FOUND AND NOT (ARDOLIN_PYTHON_NUMPY AND ARDOLIN_PYTHON_PYTEST))
  message(STATUS "ardolin: the interpreter found is ${Python3_EXECUTABLE}; "
                 "-DPython3_EXECUTABLE=/usr/bin/python3 picks Debian's")
endif()
ardolin_part_enabled(ARDOLIN_BUILD_PYTHON enabled "the Python package"
  Python3_Interpreter_FOUND python3
  ARDOLIN_PYTHON_NUMPY python3-numpy
  ARDOLIN_PYTHON_PYTEST python3-pytest)
set(ARDOLIN_BUILD_PYTHON ${enabled})

# The R host: its test runs the wrappers under Rscript.
ardolin_part_wanted(ARDOLIN_BUILD_R wanted)
if(wanted)
  find_program(ARDOLIN_RSCRIPT Rscript)
endif()
ardolin_part_enabled(ARDOLIN_BUILD_R enabled "the R host's test" ARDOLIN_RSCRIPT r-base-core)
set(ARDOLIN_BUILD_R ${enabled})

# The fuzz harnesses: libFuzzer comes with clang. They instrument the core of
# their build and bring their own sanitizers, so they want a build of their
# own: AUTO builds them in a clang build without tests and without
# ARDOLIN_SANITIZE (see the README's "Fuzzing and sanitizers").
ardolin_part_wanted(ARDOLIN_BUILD_FUZZERS wanted)
string(TOUPPER "${ARDOLIN_BUILD_FUZZERS}" value)
set(ARDOLIN_LIBFUZZER FALSE)
if(wanted AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer")
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *, std::size_t) { return 0; }
  ]] ARDOLIN_LIBFUZZER_LINKS)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  set(ARDOLIN_LIBFUZZER ${ARDOLIN_LIBFUZZER_LINKS})
endif()
set(reason "")
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(reason "they need clang (-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14, "
             "from Debian's clang-14 and libclang-rt-14-dev)")
elseif(ARDOLIN_SANITIZE)
  set(reason "they bring their own sanitizers: leave ARDOLIN_SANITIZE empty")
elseif(ARDOLIN_BUILD_TESTS AND value STREQUAL "AUTO")
  set(reason "they instrument the core of their build: configure one with "
             "-DARDOLIN_BUILD_TESTS=OFF, or set ARDOLIN_BUILD_FUZZERS=ON")
endif()
if(wanted AND reason)
  string(JOIN "" reason ${reason})
  if(value STREQUAL "AUTO")
    message(STATUS "ardolin: the fuzz harnesses not built: ${reason}")
    set(ARDOLIN_BUILD_FUZZERS FALSE)
  else()
    message(FATAL_ERROR "ardolin: ARDOLIN_BUILD_FUZZERS=${ARDOLIN_BUILD_FUZZERS}, "
                        "but the fuzz harnesses are not built here: ${reason}")
  endif()
else()
  ardolin_part_enabled(ARDOLIN_BUILD_FUZZERS enabled "the fuzz harnesses"
    ARDOLIN_LIBFUZZER libclang-rt-14-dev)
  set(ARDOLIN_BUILD_FUZZERS ${enabled})
endif()

unset(wanted)
unset(enabled)
unset(value)
unset(reason)
