# quorbel_module(NAME DIR DEPS dep...)
# Builds every *.cc of the module directory (tests, benchmarks and tools aside)
# into the static library quorbel_NAME and every *_test.cc into the test
# program NAME_test, registered with CTest.
function(quorbel_module name)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  list(FILTER srcs EXCLUDE REGEX "(_test|_bench|_fuzz|_main)\\.cc$")
  if(srcs)
    add_library(quorbel_${name} STATIC ${srcs})
    target_link_libraries(quorbel_${name} PUBLIC ${M_DEPS})
  else()
    add_library(quorbel_${name} INTERFACE)
    target_link_libraries(quorbel_${name} INTERFACE ${M_DEPS})
  endif()
  if(tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE quorbel_${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_test PRIVATE
      QUORBEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      QUORBEL_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      QUORBEL_CORPUS="${CMAKE_SOURCE_DIR}/../shared/corpus")
    gtest_discover_tests(${name}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      PROPERTIES ENVIRONMENT "PROJ_USE_PROJ4_INIT_RULES=YES"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
