# Shared compile settings: warnings everywhere, optional sanitizers.
add_compile_options(-Wall -Wextra)

if(ZORBI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(ZORBI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz targets need clang (use the 'fuzz' preset)")
  endif()
  # Everything is instrumented for coverage; only the fuzz executables link the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# A library whose code is shared by its .so (only ZORB… symbols visible) and a
# static copy that the tests, fuzzers and benchmarks link to reach internals.
function(zorbi_engine_library name folder)
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/src/*.cpp ${folder}/src/*.c)
  add_library(${name}_core STATIC ${sources})
  target_include_directories(${name}_core PUBLIC ${folder}/include PRIVATE ${folder}/src)
  target_include_directories(${name}_core INTERFACE ${folder}/src)
  set_target_properties(${name}_core PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${name}_core PRIVATE ZORB_BUILDING_LIBRARY)

  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${folder}/include PRIVATE ${folder}/src)
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${name} PRIVATE ZORB_BUILDING_LIBRARY)
  # clang leaves the sanitizer runtime to the executable, so only plain builds
  # can insist that the library resolves every symbol itself.
  if(NOT ZORBI_FUZZ)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  # Only the ZORB functions leave the library, whatever templates it instantiates.
  set(map ${CMAKE_SOURCE_DIR}/cmake/zorb-exports.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${map})
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()

# One GoogleTest executable per test file, so one concern's tests build alone.
function(zorbi_gtests folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${folder}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${folder}/support/*.cpp)
  foreach(test ${tests})
    get_filename_component(name ${test} NAME_WE)
    add_executable(${name} ${test} ${support})
    target_include_directories(${name} PRIVATE ${folder})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ZORBI_BUILD_DIR=${CMAKE_BINARY_DIR}")
  endforeach()
endfunction()
