# quorbel_module(NAME DEPS dep... [TEST_DEPS dep...])
# Builds every *.cc of the module directory (tests, benchmarks, fuzzers and
# tools aside) into the static library quorbel_NAME. Every FILE_test.cc
# becomes its own test program NAME_FILE_test, registered with CTest, so a
# test that does not build stops no other.
function(quorbel_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  list(FILTER srcs EXCLUDE REGEX "(_test|_bench|_fuzz|_main|_tool)\\.cc$")
  if(srcs)
    add_library(quorbel_${name} STATIC ${srcs})
    target_link_libraries(quorbel_${name} PUBLIC ${M_DEPS})
  else()
    add_library(quorbel_${name} INTERFACE)
    target_link_libraries(quorbel_${name} INTERFACE ${M_DEPS})
  endif()
  foreach(test ${tests})
    get_filename_component(base ${test} NAME_WE)
    set(exe ${name}_${base})
    add_executable(${exe} ${test})
    target_link_libraries(${exe} PRIVATE quorbel_${name} ${M_TEST_DEPS}
      GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${exe} PRIVATE
      QUORBEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      QUORBEL_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      QUORBEL_CORPUS="${CMAKE_SOURCE_DIR}/../shared/corpus"
      QUORBEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${exe}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT "PROJ_USE_PROJ4_INIT_RULES=YES"
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()
