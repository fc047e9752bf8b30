# Installs the web page's systemd units (run by cmake --install): always as
# examples beside the documentation, and for a system install (prefix /usr,
# as the Debian package has) also where systemd looks for units, not
# enabled. The service names the viewer where this install puts it.
file(READ ${LASTCALLERS_CONTRIB}/lastcallers-export.service unit)
string(REPLACE "/usr/local/bin/lastcallers-viewer"
       "${CMAKE_INSTALL_PREFIX}/${LASTCALLERS_BINDIR}/lastcallers-viewer"
       unit "${unit}")
file(WRITE ${LASTCALLERS_STAGE}/lastcallers-export.service "${unit}")
set(destinations ${LASTCALLERS_DOCDIR})
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    list(APPEND destinations lib/systemd/system)
endif()
foreach(destination ${destinations})
    file(INSTALL ${LASTCALLERS_CONTRIB}/lastcallers-export.path
                 ${LASTCALLERS_STAGE}/lastcallers-export.service
         DESTINATION ${CMAKE_INSTALL_PREFIX}/${destination}
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
