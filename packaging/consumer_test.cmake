# Installs the build in BUILD_DIR into a fresh prefix under WORK_DIR, checks
# the installed files, then builds and runs the consumer program against the
# installed tree twice: with find_package(ardolin) and with pkg-config.
cmake_minimum_required(VERSION 3.25)
foreach(var BUILD_DIR WORK_DIR CONSUMER_SOURCE PKG_CONFIG C_COMPILER GENERATOR
            LIBDIR EXPORTS_SCRIPT CORE_SYMBOLS BATCH_SYMBOLS VERSION CORE_SOVERSION
            BATCH_SOVERSION)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "consumer test: ${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  message(STATUS "${what}: ok")
  set(last_output "${output}" PARENT_SCOPE)
endfunction()

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run("cmake --install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# The usual layout: real file, SONAME link, development link; headers; the
# package and pkg-config files.
set(lib "${prefix}/${LIBDIR}")
foreach(pair "ardolin;${CORE_SOVERSION}" "ardolin_batch;${BATCH_SOVERSION}")
  list(GET pair 0 name)
  list(GET pair 1 SOVERSION)
  set(real "${lib}/lib${name}.so.${VERSION}")
  if(NOT EXISTS "${real}" OR IS_SYMLINK "${real}")
    message(FATAL_ERROR "missing the library file ${real}")
  endif()
  foreach(link "lib${name}.so.${SOVERSION}" "lib${name}.so")
    if(NOT IS_SYMLINK "${lib}/${link}")
      message(FATAL_ERROR "missing the link ${lib}/${link}")
    endif()
  endforeach()
  run("readelf ${name}" readelf -d "${real}")
  if(NOT last_output MATCHES "Library soname: \\[lib${name}\\.so\\.${SOVERSION}\\]")
    message(FATAL_ERROR "lib${name} has no SONAME lib${name}.so.${SOVERSION}:\n${last_output}")
  endif()
endforeach()
foreach(file include/ardolin/ardolin.h include/ardolin/batch.h include/ardolin/batch_pool.h
             include/ardolin/batch_version.h include/ardolin/batch_dates.h
             ${LIBDIR}/cmake/ardolin/ardolinConfig.cmake
             ${LIBDIR}/cmake/ardolin/ardolinConfigVersion.cmake
             ${LIBDIR}/pkgconfig/ardolin.pc ${LIBDIR}/pkgconfig/ardolin-batch.pc)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The installed libraries export exactly their operations.
run("exports of libardolin" ${CMAKE_COMMAND} -DLIBRARY=${lib}/libardolin.so.${VERSION}
    -DEXPECTED=${CORE_SYMBOLS} -P ${EXPORTS_SCRIPT})
run("exports of libardolin_batch" ${CMAKE_COMMAND} -DLIBRARY=${lib}/libardolin_batch.so.${VERSION}
    -DEXPECTED=${BATCH_SYMBOLS} -P ${EXPORTS_SCRIPT})

# ... and those are exactly the functions their installed headers declare.
function(header_functions headers macro out)
  set(text "")
  foreach(header IN LISTS headers)
    file(READ "${header}" one)
    string(APPEND text "${one}\n")
  endforeach()
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")  # drop comments
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")  # and preprocessor lines
  string(REGEX MATCHALL "${macro}[^;(]*[ *]([A-Za-z_][A-Za-z0-9_]*)[ ]*\\(" decls "${text}")
  set(names "")
  foreach(decl IN LISTS decls)
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)[ ]*\\($" name "${decl}")
    list(APPEND names "${CMAKE_MATCH_1}")
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
function(dynamic_symbols library out)
  execute_process(COMMAND nm -D --defined-only "${library}" OUTPUT_VARIABLE table
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ [A-Za-z] [^\n]+" rows "${table}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${row}")
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
set(inc "${prefix}/include/ardolin")
foreach(pair "ardolin|ardolin.h|ARDOLIN_API"
             "ardolin_batch|batch.h,batch_pool.h,batch_version.h,batch_dates.h|ARDOLIN_BATCH_API")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 header)
  list(GET pair 2 macro)
  string(REPLACE "," ";" headers "${header}")
  list(TRANSFORM headers PREPEND "${inc}/")
  header_functions("${headers}" ${macro} declared)
  dynamic_symbols("${lib}/lib${name}.so.${VERSION}" exported)
  list(LENGTH declared count)
  if(count EQUAL 0 OR NOT declared STREQUAL exported)
    message(FATAL_ERROR "lib${name} and ${header} disagree\n  declared: ${declared}\n  exported: ${exported}")
  endif()
  message(STATUS "lib${name} exports the ${count} functions of ${header}")
endforeach()

# 1. find_package(ardolin)
set(build "${WORK_DIR}/cmake-consumer")
run("configure the CMake consumer" ${CMAKE_COMMAND} -S "${CONSUMER_SOURCE}" -B "${build}"
    -G "${GENERATOR}" -DCMAKE_C_COMPILER=${C_COMPILER} "-DCMAKE_PREFIX_PATH=${prefix}"
    -DCMAKE_FIND_PACKAGE_NO_SYSTEM_PACKAGE_REGISTRY=ON -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("build the CMake consumer" ${CMAKE_COMMAND} --build "${build}")
run("run the CMake consumer" "${build}/consumer")
message(STATUS "${last_output}")

# A newer major version than the installed one must not be accepted.
file(WRITE "${WORK_DIR}/too-new/CMakeLists.txt"
  "cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES C)\nfind_package(ardolin 99 REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK_DIR}/too-new" -B "${WORK_DIR}/too-new/build"
                -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(ardolin 99) accepted version ${VERSION}")
endif()
# While the project is 0.x, the previous minor release is another ABI.
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
if(major EQUAL 0 AND minor GREATER 0)
  math(EXPR previous "${minor} - 1")
  file(WRITE "${WORK_DIR}/previous/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.25)\nproject(p LANGUAGES C)\nfind_package(ardolin 0.${previous} REQUIRED)\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${WORK_DIR}/previous" -B "${WORK_DIR}/previous/build"
                  -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    message(FATAL_ERROR "find_package(ardolin 0.${previous}) accepted version ${VERSION}")
  endif()
endif()

# 2. pkg-config
set(ENV{PKG_CONFIG_PATH} "${lib}/pkgconfig")
set(ENV{PKG_CONFIG_LIBDIR} "${lib}/pkgconfig")
run("pkg-config" ${PKG_CONFIG} --cflags --libs ardolin-batch)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("pkg-config libdir" ${PKG_CONFIG} --variable=libdir ardolin)
string(STRIP "${last_output}" pc_libdir)
if(NOT pc_libdir STREQUAL lib)
  message(FATAL_ERROR "ardolin.pc names libdir ${pc_libdir}, installed in ${lib}")
endif()
run("pkg-config version" ${PKG_CONFIG} --exact-version=${VERSION} ardolin)
set(exe "${WORK_DIR}/pkg-config-consumer")
run("build the pkg-config consumer" ${C_COMPILER} -std=c11 -Wall -Wextra -Wpedantic -Werror
    "${CONSUMER_SOURCE}/consumer.c" ${flags} "-Wl,-rpath,${pc_libdir}" -o "${exe}")
run("run the pkg-config consumer" "${exe}")
message(STATUS "${last_output}")
