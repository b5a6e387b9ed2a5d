# quorlin_add_test(NAME SOURCES ... LIBS ... [ENV VAR=VALUE ...])
# One GoogleTest executable per unit; every TEST becomes a ctest case.
if(QUORLIN_BUILD_TESTS)
    enable_testing()
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

function(quorlin_add_test name)
    if(NOT QUORLIN_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    # pelktestmain: the tests run against private, empty system folders (platform/testsupport).
    target_link_libraries(${name} PRIVATE ${T_LIBS} pelktestmain GTest::gtest GTest::gmock)
    # Drive-control calls in process (gui/containers picks corvend_core by this).
    set_target_properties(${name} PROPERTIES QUORLIN_DRIVECONTROL_IN_PROCESS ON)
    target_compile_definitions(${name} PRIVATE
        QUORLIN_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    # Name and value pairs: an empty ENV must not leave ENVIRONMENT to take the next name as its
    # value (which dropped the time-out). Each program's name is its tests' label (make test-tsan).
    # Sanitizer builds run the end-to-end loops (kills, resumes, fsck) several times slower.
    if(QUORLIN_SANITIZE)
        set(properties TIMEOUT 900 LABELS ${name})
    else()
        set(properties TIMEOUT 300 LABELS ${name})
    endif()
    if(T_ENV)
        list(APPEND properties ENVIRONMENT "${T_ENV}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
        PROPERTIES ${properties})
endfunction()

# quorlin_add_system_test(NAME SOURCES ... LIBS ... [PROGRAMS MACRO=target ...] [ENV ...])
# A test that boots a private system: the service and the driver are built first and their paths
# given to PrivateSystem; each PROGRAMS pair names another program the test runs, as a macro
# holding its path. Nothing is added where the system's parts are not built.
function(quorlin_add_system_test name)
    if(NOT QUORLIN_BUILD_TESTS OR NOT (TARGET QuorlinSrv AND TARGET PelkDrive AND
                                       TARGET pelktestsupport))
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROGRAMS;ENV" ${ARGN})
    quorlin_add_test(${name} SOURCES ${T_SOURCES} LIBS ${T_LIBS} pelktestsystem ENV ${T_ENV})
    target_compile_definitions(${name} PRIVATE
        QUORLIN_SERVICE_PATH="$<TARGET_FILE:QuorlinSrv>"
        QUORLIN_PELKDRIVE_PATH="$<TARGET_FILE:PelkDrive>")
    add_dependencies(${name} QuorlinSrv PelkDrive)
    foreach(pair ${T_PROGRAMS})
        string(REPLACE "=" ";" parts "${pair}")
        list(GET parts 0 macro)
        list(GET parts 1 program)
        target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
        add_dependencies(${name} ${program})
    endforeach()
endfunction()
