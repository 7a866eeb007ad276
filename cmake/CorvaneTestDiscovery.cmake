# Run after a test suite is linked (cmake -D SETTINGS=<file> -P this file):
# asks the suite for its classes and writes the CTest entries, one a class.
# SETTINGS sets suite, program, runner, environment, timeout, runRoot and
# output; the runner script runs one class of the program.
include(${SETTINGS})

# The leak check has nothing to say about a listing.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            ${program} --list
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program} --list failed (${result}):\n${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" classes "${listing}")
if(NOT classes)
    message(FATAL_ERROR "${program} --list named no test class")
endif()

# Everything a class writes under its own folder: its working directory,
# HOME (where QStandardPaths' test mode writes) and the XDG folders.
set(shared "")
foreach(variable IN LISTS environment)
    if(NOT variable MATCHES "^(XDG_CONFIG_HOME|XDG_DATA_HOME|XDG_CACHE_HOME|HOME)=")
        list(APPEND shared "${variable}")
    endif()
endforeach()

set(content "# Written by CorvaneTestDiscovery.cmake from ${suite} --list\n")
foreach(class IN LISTS classes)
    set(entry "${suite}.${class}")
    set(folder "${runRoot}/${entry}")
    file(MAKE_DIRECTORY "${folder}")
    set(entryEnvironment ${shared}
        "HOME=${folder}"
        "XDG_CONFIG_HOME=${folder}/config"
        "XDG_DATA_HOME=${folder}/data"
        "XDG_CACHE_HOME=${folder}/cache")
    string(APPEND content
        "add_test([==[${entry}]==] bash [==[${runner}]==] [==[${program}]==] [==[${class}]==])\n"
        "set_tests_properties([==[${entry}]==] PROPERTIES\n"
        "    ENVIRONMENT [==[${entryEnvironment}]==]\n"
        "    WORKING_DIRECTORY [==[${folder}]==]\n"
        "    TIMEOUT ${timeout}\n"
        "    LABELS [==[${suite}]==])\n")
endforeach()

# Rewritten only when it changes, so CTest's view stays as it was otherwise.
set(previous "")
if(EXISTS "${output}")
    file(READ "${output}" previous)
endif()
if(NOT previous STREQUAL content)
    file(WRITE "${output}" "${content}")
endif()
