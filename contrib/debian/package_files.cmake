# Run by cpack once the package's files are staged: adds what a Debian
# package carries beside them, the changelog (compressed as the manual
# pages are) and lintian's overrides.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})
file(MAKE_DIRECTORY ${doc} ${root}/share/lintian/overrides)
execute_process(COMMAND gzip -9n -c ${CPACK_LASTCALLERS_CHANGELOG}
                OUTPUT_FILE ${doc}/changelog.gz RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "compressing the changelog failed: ${status}")
endif()
file(COPY_FILE ${CPACK_LASTCALLERS_OVERRIDES} ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
