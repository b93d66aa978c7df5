# tavella_add_library(<name> DEPS <targets...>)
# Builds tavella_<name> from every .cpp/.h/.ui file of the calling folder and its
# subfolders, except main.cpp. A folder that has no sources yet becomes an
# INTERFACE library, so that the targets that link it still configure.
function(tavella_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
    ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(tavella_${name} STATIC ${sources})
    target_include_directories(tavella_${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(tavella_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(tavella_${name} INTERFACE)
    target_include_directories(tavella_${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(tavella_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tavella_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [TIMEOUT <s>] [FIXTURES] [ENV <VAR=value...>])
# One Qt Test executable, run through tests/run_isolated.sh so that each test
# process has its own HOME, TMPDIR and XDG_RUNTIME_DIR (settings, the
# single-instance segment and the sound server stay private), offscreen by
# default. FIXTURES makes the test wait for the generated clips.
function(tavella_add_test name)
  cmake_parse_arguments(ARG "FIXTURES" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} tavella_testsupport tavella_resources Qt5::Test)
  add_test(NAME ${name}
    COMMAND ${TAVELLA_TEST_RUNNER} $<TARGET_FILE:${name}>
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${ARG_ENV}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED media_clips)
  endif()
endfunction()

# tavella_add_folder_tests(<library> [LIBS <more targets...>])
# Every tests/<folder>/test_<topic>.cpp becomes one test, <library>_<topic>,
# linked with tavella_<library>. EXCLUDE names files (test_<topic>) left out. A folder that needs other settings for some
# of its tests calls tavella_add_test for those instead.
function(tavella_add_folder_tests library)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(source ${tests})
    get_filename_component(stem ${source} NAME_WE)
    if(stem IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    string(REGEX REPLACE "^test_" "${library}_" name ${stem})
    tavella_add_test(${name} SOURCES ${source} LIBS tavella_${library} ${ARG_LIBS} FIXTURES)
  endforeach()
endfunction()
