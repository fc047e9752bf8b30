# Every test of the build has a name that says what it shows and stays the
# same from build to build: no parameter values printed as memory bytes, no
# bare parameter indexes.

# ctest -N is run from a directory of its own that holds the build's tests:
# run in the build, it would replace Testing/Temporary/LastTest.log, the
# output of the suite this test is part of, with an empty one.
set(listing_directory ${BUILD}/test-names-listing)
file(MAKE_DIRECTORY ${listing_directory})
file(WRITE ${listing_directory}/CTestTestfile.cmake "subdirs(\"${BUILD}\")\n")
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} -N --test-dir ${listing_directory}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest -N failed: ${status}")
endif()
string(REGEX MATCHALL "Test +#[0-9]+: [^\n]*" tests "${listing}")
list(LENGTH tests count)
if(count EQUAL 0)
    message(FATAL_ERROR "ctest -N lists no tests")
endif()
foreach(test IN LISTS tests)
    string(REGEX REPLACE "^Test +#[0-9]+: " "" name "${test}")
    if(name MATCHES "[ #]|GetParam|byte object|/[0-9]+$")
        message(SEND_ERROR "test name without a stable meaning: ${name}")
    endif()
endforeach()
