set(CORVANE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Qt is built without frame pointers, so leak stacks through Qt stop early;
# the suppressions name the allocating library, which the first frame gives.
set(CORVANE_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/sanitizers/lsan.supp:print_suppressions=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# corvane_add_qtest(<name> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <seconds>])
#
# One executable per source area; every test class in it registers itself
# with CORVANE_TEST_CLASS and the shared main runs them all, so CI builds a
# handful of large test programs rather than hundreds of tiny ones.
#
# CTest gets one entry per class, "<name>.<Class>": after each link the
# program's --list names its classes and a CTest file is written from them,
# so a class added to a suite becomes an entry without being named here, and
# CTest spreads the classes of a slow suite over the cores. Each entry runs
# in a folder of its own (working directory, HOME and XDG folders), so that
# classes of one suite running at once never share a settings file. The whole
# suite in one process stays a build target: whole-<name>, or whole-suites.
function(corvane_add_qtest name)
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_SOURCES)
        return() # a folder whose tests have not been written yet
    endif()
    if(NOT ARG_TIMEOUT)
        # Far above what a class takes, even under the sanitizers on two busy
        # cores, so that only a hang reaches it.
        set(ARG_TIMEOUT 900)
    endif()
    # QTest's own watchdog would end a slot after 300 s, before the hang
    # guard above: an engine test reading its files back with a peer on a
    # loaded machine can come near that. One guard, the suite's, decides.
    math(EXPR functionTimeoutMs "${ARG_TIMEOUT} * 1000")
    add_executable(${name} ${ARG_SOURCES})
    corvane_autogen_follows_sources(${name})
    target_link_libraries(${name} PRIVATE corvanetestmain Qt5::Test ${ARG_LIBS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    # Suites that talk to a device start our bus engine: keep it built.
    if(TARGET corvane-busengine)
        add_dependencies(${name} corvane-busengine)
    endif()
    # Settings the tests write stay in the build folder, never the user's.
    set(environment
        "QT_QPA_PLATFORM=offscreen"
        "CORVANE_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data"
        "CORVANE_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
        "QTEST_FUNCTION_TIMEOUT=${functionTimeoutMs}"
        "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config"
        ${CORVANE_SANITIZER_ENV})
    # Extra entries of a suite (a class run in a namespace) take it from here.
    set_target_properties(${name} PROPERTIES CORVANE_TEST_ENVIRONMENT "${environment}")

    set(discovered ${CMAKE_CURRENT_BINARY_DIR}/${name}_entries.cmake)
    set(settings ${CMAKE_CURRENT_BINARY_DIR}/${name}_discovery.cmake)
    file(GENERATE OUTPUT ${settings} CONTENT
"set(suite [==[${name}]==])
set(program [==[$<TARGET_FILE:${name}>]==])
set(runner [==[${CMAKE_SOURCE_DIR}/tests/support/run-test-class.sh]==])
set(environment [==[${environment}]==])
set(timeout [==[${ARG_TIMEOUT}]==])
set(runRoot [==[${CMAKE_BINARY_DIR}/test-run]==])
set(output [==[${discovered}]==])
")
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D SETTINGS=${settings}
                -P ${CORVANE_CMAKE_DIR}/CorvaneTestDiscovery.cmake
        COMMENT "Listing the test classes of ${name}"
        VERBATIM)
    # CTest reads the entries when it starts; a suite that was not built yet
    # shows as one entry that fails and says so.
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
    file(WRITE ${include}
"if(EXISTS [==[${discovered}]==])
    include([==[${discovered}]==])
else()
    add_test([==[${name}.NOT_BUILT]==] [==[${CMAKE_COMMAND}]==] -E false)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})

    add_custom_target(whole-${name}
        COMMAND ${CMAKE_COMMAND} -E env ${environment} $<TARGET_FILE:${name}>
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DEPENDS ${name}
        COMMENT "The whole ${name} suite in one process"
        USES_TERMINAL VERBATIM)
    set_property(GLOBAL APPEND PROPERTY CORVANE_WHOLE_SUITES whole-${name})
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
