# Every library and program shares the platform library's precompiled header: the others add definitions
# (Qt modules) that the header never names, so the compiler accepts it for them; one header built once, not
# per target. A program needs Qt, QCoro and the JSON library among its dependencies to use it.
function(orvane_pch name)
  if(name STREQUAL "Platform")
    target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src/Platform/Precompiled.h)
  else()
    target_precompile_headers(${name} REUSE_FROM Platform)
  endif()
endfunction()

# A unity library compiles its sources in batches (ORVANE_UNITY_BATCH, thirty-two by default): a batch
# instantiates the templates its files share once, which halves the compile time. Its files must not
# define clashing file-local names.
function(orvane_unity name)
  if(ORVANE_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_BATCH})
  endif()
endfunction()

# One library per module folder; every source file in the folder (and its subfolders) belongs to it.
# The stand-in's own build (ORVANE_STANDIN_ONLY) keeps only the sources its list names (paths under src/),
# with their headers and the headers that have no source of their own. MOC: its sources declare Qt
# meta-objects (Q_OBJECT, Q_GADGET, Q_NAMESPACE), which automatic moc then compiles.
function(orvane_module name)
  cmake_parse_arguments(ARG "UNITY;MOC" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ORVANE_STANDIN_ONLY)
    set(kept)
    foreach(source ${sources})
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR}/src ${source})
      string(REGEX REPLACE "\\.(cpp|h)$" ".cpp" unit ${relative})
      if(unit IN_LIST ORVANE_STANDIN_CORE_SOURCES OR (source MATCHES "\\.h$" AND NOT EXISTS ${PROJECT_SOURCE_DIR}/src/${unit}))
        list(APPEND kept ${source})
      endif()
    endforeach()
    set(sources ${kept})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  orvane_pch(${name})
  if(ARG_UNITY)
    orvane_unity(${name})
  endif()
  if(ARG_MOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# One GoogleTest executable per folder of tests (by default the folder of the calling list file), registered
# with CTest. All are made in the tests folder's scope and reuse the precompiled header of `TestMain` (the
# shared entry): Qt Test's definitions name the folder of the target, and a header built with other values
# would be refused. Definitions a test adds (helper paths, Qt modules) never appear in the header.
# A long-running executable is registered as SHARDS tests, each running its share of the cases, so CTest
# spreads it over several cores. A folder with its own TestMain.cpp (one that needs a QApplication, say)
# uses it instead of the shared entry. UNITY compiles the test files in batches, as for the libraries: the
# files must not define clashing file-local names (shared helpers go into the support headers). MOC, as
# for the libraries: its files declare Qt meta-objects. COST, about the seconds the program (each shard)
# takes on two cores: CTest starts the costliest first, so on a fresh build, with no times of an earlier
# run, a long program does not start last and run on alone.
function(orvane_test_module name)
  cmake_parse_arguments(ARG "UNITY;MOC" "FOLDER;SHARDS;COST" "DEPENDS;EXCLUDE" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${CMAKE_CURRENT_LIST_DIR})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_FOLDER}/*.cpp ${ARG_FOLDER}/*.h)
  foreach(excluded ${ARG_EXCLUDE})
    list(FILTER sources EXCLUDE REGEX "^${ARG_FOLDER}/${excluded}/")
  endforeach()
  add_executable(${name} ${sources})
  if(NOT EXISTS ${ARG_FOLDER}/TestMain.cpp)
    target_link_libraries(${name} PRIVATE TestMain)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # Fixtures are found from here, not from __FILE__ (the compiler cache makes source paths relative).
  target_compile_definitions(${name} PRIVATE ORVANE_TESTS_DIR="${PROJECT_SOURCE_DIR}/tests")
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock Qt6::Test)
  target_precompile_headers(${name} REUSE_FROM TestMain)
  if(ARG_UNITY)
    orvane_unity(${name})
  endif()
  if(ARG_MOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  if(NOT ARG_SHARDS OR ARG_SHARDS LESS 2)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}")
    if(ARG_COST)
      set_tests_properties(${name} PROPERTIES COST ${ARG_COST})
    endif()
  else()
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}-${shard} COMMAND ${name})
      set_tests_properties(${name}-${shard} PROPERTIES
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      if(ARG_COST)
        set_tests_properties(${name}-${shard} PROPERTIES COST ${ARG_COST})
      endif()
    endforeach()
  endif()
endfunction()
