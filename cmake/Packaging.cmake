# Installation of everything orvex ships besides its own binary (the three
# extractors, the manual pages, the shell completions) and the Debian package
# made by `cpack -G DEB`. Included at the end of the top-level CMakeLists.txt,
# once every target exists.
include(GNUInstallDirs)

install(TARGETS orvex-ofx orvex-qif orvex-camt053 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Manual pages, compressed as Debian installs them.
find_program(ORVEX_GZIP gzip REQUIRED)
set(orvex_man_pages orvex.1 orvex-account.toml.5 orvex-rules.toml.5 orvex-extractors.7)
set(orvex_man_gz)
foreach(page ${orvex_man_pages})
  string(REGEX MATCH "[0-9]$" section ${page})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${ORVEX_GZIP} -9nc ${CMAKE_SOURCE_DIR}/man/${page} > ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/man/${page}
    COMMENT "Compressing manual page ${page}")
  list(APPEND orvex_man_gz ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(orvex_man ALL DEPENDS ${orvex_man_gz})

# Completions where bash-completion and Debian's zsh look for them; bash loads
# a completion by the command's name, so each extractor gets the same file.
foreach(cmd orvex orvex-ofx orvex-qif orvex-camt053)
  install(FILES completions/orvex.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${cmd})
endforeach()
install(FILES completions/_orvex DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package. Library dependencies come from dpkg-shlibdeps; the
# outside programs orvex runs are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "statement-driven personal finance tracker")
set(CPACK_PACKAGE_DESCRIPTION
  "orvex imports the statements that banks give (CSV, PDF, OFX, QIF, CAMT.053 and\n\
anything an extractor program turns into CSV) into an SQLite index, tags the\n\
transactions by rules, and prints listings, balances and spending by tag, or\n\
browses them in a full-screen terminal interface.")
set(CPACK_PACKAGE_CONTACT "orvex maintainers <orvex@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "poppler-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)

if(ORVEX_TESTS)
  add_test(NAME man_pages
    COMMAND ${CMAKE_SOURCE_DIR}/tests/package/man_test.sh ${CMAKE_SOURCE_DIR} $<TARGET_FILE:orvex>)
  add_test(NAME completion
    COMMAND ${CMAKE_SOURCE_DIR}/tests/completion/completion_test.sh ${CMAKE_SOURCE_DIR}
      $<TARGET_FILE:orvex>)
  add_test(NAME deb_package
    COMMAND ${CMAKE_SOURCE_DIR}/tests/package/deb_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
  set_tests_properties(deb_package PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
endif()
