# Installs the build tree into a scratch prefix and checks that both programs
# and their compressed manual pages are there under the installed names
# (lastcallers-recorder, lastcallers-viewer), and the web page's systemd
# units, the service naming the installed viewer.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
set(units share/doc/lastcallers/lastcallers-export.path
          share/doc/lastcallers/lastcallers-export.service)
set(programs bin/lastcallers-recorder bin/lastcallers-viewer)
set(pages share/man/man1/lastcallers-recorder.1.gz share/man/man1/lastcallers-viewer.1.gz)
foreach(file ${programs} ${pages} ${units})
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
foreach(file bin/recorder bin/viewer)
    if(EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "installed under the build's name: ${file}")
    endif()
endforeach()
foreach(page ${pages})
    execute_process(COMMAND gzip -dc ${PREFIX}/${page} OUTPUT_VARIABLE text RESULT_VARIABLE status)
    get_filename_component(name ${page} NAME_WE)
    string(REPLACE "\\-" "-" text "${text}") # roff's hyphen
    if(NOT status EQUAL 0 OR NOT text MATCHES "\n\\.SH NAME\n${name} ")
        message(FATAL_ERROR "${page} is no compressed page that names ${name}")
    endif()
endforeach()
file(STRINGS ${PREFIX}/share/doc/lastcallers/lastcallers-export.service starts REGEX "^ExecStart=")
foreach(start ${starts})
    if(NOT start MATCHES "^ExecStart=${PREFIX}/bin/lastcallers-viewer --")
        message(FATAL_ERROR "the service does not start the installed viewer: ${start}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})

# A system install (prefix /usr, as the Debian package's) puts the units
# where systemd looks for them too, the service naming
# /usr/bin/lastcallers-viewer.
set(ENV{DESTDIR} ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr
                RESULT_VARIABLE status OUTPUT_QUIET)
unset(ENV{DESTDIR})
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install --prefix /usr failed: ${status}")
endif()
foreach(file usr/lib/systemd/system/lastcallers-export.path
             usr/lib/systemd/system/lastcallers-export.service usr/bin/lastcallers-viewer)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
file(STRINGS ${PREFIX}/usr/lib/systemd/system/lastcallers-export.service starts
     REGEX "^ExecStart=/usr/bin/lastcallers-viewer --")
list(LENGTH starts count)
if(NOT count EQUAL 2)
    message(FATAL_ERROR "the system's service does not start /usr/bin/lastcallers-viewer")
endif()
file(REMOVE_RECURSE ${PREFIX})

# Installed as a release (--config Release), the programs are stripped, with
# or without --strip; the licence is the documentation's copyright file.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} --config Release
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install --config Release failed: ${status}")
endif()
if(NOT EXISTS ${PREFIX}/share/doc/lastcallers/copyright)
    message(FATAL_ERROR "not installed: share/doc/lastcallers/copyright")
endif()
foreach(program lastcallers-recorder lastcallers-viewer)
    execute_process(COMMAND readelf -S ${PREFIX}/bin/${program} OUTPUT_VARIABLE sections
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "readelf -S ${program} failed: ${status}")
    endif()
    if(sections MATCHES "\\.symtab")
        message(FATAL_ERROR "a release installs ${program} unstripped")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
