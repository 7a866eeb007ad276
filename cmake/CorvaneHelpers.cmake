# Qt is built without frame pointers, so leak stacks through Qt stop early;
# the suppressions name the allocating library, which the first frame gives.
set(CORVANE_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# corvane_add_qtest(<name> SOURCES <files...> [LIBS <targets...>])
#
# One executable per source area; every test class in it registers itself
# with CORVANE_TEST_CLASS and the shared main runs them all, so CI builds a
# handful of large test programs rather than hundreds of tiny ones.
function(corvane_add_qtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        return() # a folder whose tests have not been written yet
    endif()
    add_executable(${name} ${ARG_SOURCES})
    corvane_autogen_follows_sources(${name})
    target_link_libraries(${name} PRIVATE corvanetestmain Qt5::Test ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Suites that talk to a device start our bus engine: keep it built.
    if(TARGET corvane-busengine)
        add_dependencies(${name} corvane-busengine)
    endif()
    add_test(NAME ${name} COMMAND ${name})
    # Settings the tests write stay in the build folder, never the user's.
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;CORVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data;CORVANE_BIN_DIR=${CMAKE_BINARY_DIR}/bin;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config;${CORVANE_SANITIZER_ENV}"
        TIMEOUT 600)
endfunction()

# With Ninja, moc reruns only when a file it already knows changes; a source
# added to a glob would stay without its .moc. When the target's source list
# differs from the last configure's, the autogen stamp is removed so that moc
# runs again.
function(corvane_autogen_follows_sources target)
    get_target_property(sources ${target} SOURCES)
    string(REPLACE ";" "\n" content "${sources}")
    set(listFile ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.txt)
    set(previous "")
    if(EXISTS ${listFile})
        file(READ ${listFile} previous)
    endif()
    if(NOT previous STREQUAL content)
        file(WRITE ${listFile} "${content}")
        file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
    endif()
endfunction()
