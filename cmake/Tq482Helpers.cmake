# Build helpers shared by every component.

# Adds <area>/CMakeLists.txt if present, else every <area>/<component>/CMakeLists.txt
# (and one level deeper, e.g. app/phonebook/<component>).
function(tq482_add_components area)
  set(dir ${CMAKE_SOURCE_DIR}/${area})
  if(NOT IS_DIRECTORY ${dir})
    return()
  endif()
  if(EXISTS ${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true ${dir}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    elseif(IS_DIRECTORY ${child})
      file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${child})
      tq482_add_components(${rel})
    endif()
  endforeach()
endfunction()

# tq482_model_library(<name> SOURCES ... [LIBS ...] [INCLUDES ...])
# Builds the same sources twice as static libraries <name>_a and <name>_f; the
# model-F copy gets TQ482_MODEL_F=1. Everything else is identical.
function(tq482_model_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  foreach(model a f)
    add_library(${name}_${model} STATIC ${ARG_SOURCES})
    target_include_directories(${name}_${model} PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${name}_${model} PUBLIC ${ARG_LIBS})
    if(model STREQUAL "f")
      target_compile_definitions(${name}_${model} PUBLIC TQ482_MODEL_F=1)
    else()
      target_compile_definitions(${name}_${model} PUBLIC TQ482_MODEL_F=0)
    endif()
  endforeach()
endfunction()

# tq482_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest executable registered with CTest. Tests run with TQ482_ROOT set to
# a folder of their own under the build tree (one per test process, see
# tests/support/test_main.cpp) so no test touches the real machine state;
# TQ482_SOURCE_DIR and TQ482_BINARY_DIR are compile definitions.
function(tq482_test name)
  if(NOT TQ482_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock tq482_test_main Threads::Threads)
  # The source and build folders are compiled in: a list of variables in the
  # ENVIRONMENT property does not survive test discovery.
  target_compile_definitions(${name} PRIVATE
    TQ482_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TQ482_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(labels "")
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      ENVIRONMENT "TQ482_ROOT=${CMAKE_BINARY_DIR}/testroot/${name}"
      TIMEOUT 300
      ${labels})
endfunction()

# tq482_fuzz(<name> SOURCES ... [LIBS ...])
# A libFuzzer target, built only with TQ482_FUZZ. Seeds live in fuzz/corpus/<name>/.
function(tq482_fuzz name)
  if(NOT TQ482_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TQ482_FUZZ_TARGETS ${name})
endfunction()

# tq482_bench(<name> SOURCES ... [LIBS ...])
function(tq482_bench name)
  if(NOT TQ482_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
endfunction()
