# quarro_package(<name> SOURCES <files...> [DEPS <targets...>])
# One static library per package; link it as quarro::<name>. Link names
# resolve when the build is generated, so a package may name one whose folder
# comes later in the walk.
#
# Every listed source must be on disk: a missing one stops the configure step
# with its name, rather than building a target that silently lacks it.
function(_quarro_require_sources what)
  if(NOT ARGN)
    message(FATAL_ERROR "quarro: ${what} lists no sources")
  endif()
  foreach(_s ${ARGN})
    if(_s MATCHES "^\\$<" OR _s MATCHES "^${CMAKE_BINARY_DIR}")
      continue()  # generated
    endif()
    if(IS_ABSOLUTE ${_s})
      set(_p ${_s})
    else()
      set(_p ${CMAKE_CURRENT_SOURCE_DIR}/${_s})
    endif()
    if(NOT EXISTS ${_p})
      message(FATAL_ERROR "quarro: ${what}: source ${_p} does not exist")
    endif()
  endforeach()
endfunction()

function(quarro_package name)
  cmake_parse_arguments(P "" "" "SOURCES;DEPS" ${ARGN})
  _quarro_require_sources("package ${name}" ${P_SOURCES})
  add_library(quarro_${name} STATIC ${P_SOURCES})
  add_library(quarro::${name} ALIAS quarro_${name})
  target_include_directories(quarro_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(quarro_${name} PUBLIC ${P_DEPS})
endfunction()

# quarro_test(<name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>] [TIMEOUT s])
# One GoogleTest binary is one CTest entry; a failing one prints its output.
function(quarro_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  _quarro_require_sources("test ${name}" ${T_SOURCES})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QUARRO_SOURCE_DIR=${CMAKE_SOURCE_DIR};QUARRO_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
  # Suites labelled obs start the real OBS under Xvfb; two at once on a busy
  # machine miss their start-up limits, so ctest -j runs them one at a time.
  if("obs" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK real_obs)
  endif()
endfunction()

# quarro_bench(<name> SOURCES <files...> [DEPS <targets...>])
function(quarro_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  _quarro_require_sources("benchmark ${name}" ${B_SOURCES})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(${name} PRIVATE ${B_DEPS} benchmark::benchmark Threads::Threads)
endfunction()
