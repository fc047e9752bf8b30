# Installs the manual pages (run by cmake --install) under the installed
# programs' names, compressed with gzip -9n as Debian's policy asks (no name
# or time in the header, so the same page always gives the same bytes).
file(MAKE_DIRECTORY ${LASTCALLERS_STAGE})
foreach(program recorder viewer)
    set(page ${LASTCALLERS_STAGE}/lastcallers-${program}.1.gz)
    execute_process(COMMAND gzip -9n -c ${LASTCALLERS_MAN}/${program}.1 OUTPUT_FILE ${page}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "compressing ${program}.1 failed: ${status}")
    endif()
    file(INSTALL ${page} DESTINATION ${CMAKE_INSTALL_PREFIX}/${LASTCALLERS_MANDIR}/man1
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
