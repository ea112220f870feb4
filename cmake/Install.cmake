# What `cmake --install` puts where, and the Debian package made from the same rules
# (scripts/package.sh). The programs find their modules in ../lib/tarnvale/ and their files in
# ../share/tarnvale/ from their own folder (platform/core/programmodule.h, process.h).
set(tarnvale_share share/tarnvale)
set(tarnvale_lib lib/tarnvale)

foreach(program tarnvale srvpush yarlo-hostd)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION bin)
  endif()
endforeach()
install(TARGETS tarnvale_langdef tarnvale_print tarnvale_ftp LIBRARY DESTINATION ${tarnvale_lib})

# Language definitions, help pages (zubo/, ksldoc/ with the KSL reference) and the tips file, laid
# out as in a build folder beside the programs.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/System/Language DESTINATION ${tarnvale_share}/System)
install(FILES ${CMAKE_BINARY_DIR}/core/LanguageDefinitions.shipped DESTINATION ${tarnvale_share}/System/Language)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/help/ DESTINATION ${tarnvale_share})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/tarnvale.desktop DESTINATION share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tarnvale.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/man/tarnvale.1 ${CMAKE_SOURCE_DIR}/packaging/man/srvpush.1
              ${CMAKE_SOURCE_DIR}/packaging/man/yarlo-hostd.1
        DESTINATION share/man/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnvale)
set(CPACK_PACKAGE_VERSION 5.6.0)
set(CPACK_PACKAGE_VENDOR "tarnvale")
set(CPACK_PACKAGE_CONTACT "tarnvale developers <tarnvale@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Editor for text files on MPE/iX and HP-UX hosts and on local disk")
set(CPACK_PACKAGE_DESCRIPTION "tarnvale edits text files that live on HP 3000 (MPE/iX) and HP-UX hosts \
and on local disk, through the host-side editor server, keeping record widths, file codes and character \
sets. It comes with KSL, its scripting language, srvpush, the installer of the host-side server, and \
yarlo-hostd, a stand-in host server for tests and demonstrations.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
