# Installation and the Debian package (./dev package).
#
# Installed layout (prefix /usr):
#   bin/kalmar1, kalmar1-sim, kalmar1-submit, kalmar1-paysim
#   share/man/man1/*.1.gz
#   lib/systemd/system/kalmar1@.service   one driver per till
#   lib/tmpfiles.d/kalmar1.conf            /run/kalmar1, the folder of the control sockets
#   share/kalmar1/KMCHKSCO.TXT, KMVALIVA.txt   what a new till starts from
#   share/doc/kalmar1/                     README and the documentation
#   share/applications/kalmar1.desktop, share/icons/hicolor/64x64/apps/kalmar1.png
#   /etc/xdg/autostart/kalmar1.desktop     the tray program at login (a conffile)
# The package's scripts add the system user kalmar1 and /var/lib/kalmar1, where the unit keeps
# each till's program folder (/var/lib/kalmar1/<till>) and data folder (<till>/data).

include(GNUInstallDirs)

set(KALMAR1_BIN_DIR ${CMAKE_INSTALL_FULL_BINDIR})
set(KALMAR1_SHARE_DIR ${CMAKE_INSTALL_FULL_DATADIR}/kalmar1)
set(KALMAR1_DOC_DIR ${CMAKE_INSTALL_FULL_DATADIR}/doc/kalmar1)
set(KALMAR1_UNIT_DIR lib/systemd/system)
set(KALMAR1_TMPFILES_DIR lib/tmpfiles.d)
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)

# Programs. The window needs Qt's platform plugins at run time; headless it needs none.
set(_programs kalmar1 kalmar1-sim kalmar1-submit kalmar1-paysim)
foreach(program ${_programs})
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
        # A stripped program for the package also loses the compilers' version notes, as
        # Debian's own packages do.
        install(CODE "if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
        endif()")
    endif()
endforeach()

# The unit names the installed binary and the shipped defaults.
configure_file(${_pkg}/kalmar1@.service.in ${_gen}/kalmar1@.service @ONLY)
install(FILES ${_gen}/kalmar1@.service DESTINATION ${KALMAR1_UNIT_DIR})
install(FILES ${_pkg}/kalmar1.tmpfiles DESTINATION ${KALMAR1_TMPFILES_DIR} RENAME kalmar1.conf)

# A new till's settings and VAT table, written by the driver's own code with every default.
add_executable(kalmar1-write-defaults ${_pkg}/WriteDefaults.cpp)
target_link_libraries(kalmar1-write-defaults PRIVATE kalmar1_app)
add_custom_command(
    OUTPUT ${_gen}/defaults/KMCHKSCO.TXT ${_gen}/defaults/KMVALIVA.txt
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}/defaults
    COMMAND kalmar1-write-defaults ${_gen}/defaults
    DEPENDS kalmar1-write-defaults
    COMMENT "Default settings of a new till")
add_custom_target(kalmar1_defaults ALL
    DEPENDS ${_gen}/defaults/KMCHKSCO.TXT ${_gen}/defaults/KMVALIVA.txt)
install(FILES ${_gen}/defaults/KMCHKSCO.TXT ${_gen}/defaults/KMVALIVA.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kalmar1)
install(FILES ${_pkg}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME kalmar1)

# The window on a desktop: a menu entry with its icon, and an autostart entry that puts the
# tray program back at login for a user who has set up a till.
if(TARGET kalmar1_gui)
    install(FILES ${_pkg}/kalmar1.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${PROJECT_SOURCE_DIR}/app/gui/icons/idle.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps RENAME kalmar1.png)
    install(FILES ${_pkg}/kalmar1-autostart.desktop DESTINATION /etc/xdg/autostart
            RENAME kalmar1.desktop)
endif()

# Completion of kalmar1's options, its control commands and the service's tills in bash.
install(FILES ${_pkg}/kalmar1.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kalmar1)

# Manual pages: the version put in, compressed as Debian keeps them.
find_program(KALMAR1_GZIP gzip REQUIRED)
string(TIMESTAMP KALMAR1_MAN_DATE "%Y-%m-%d" UTC)
set(_manpages)
foreach(page kalmar1 kalmar1-sim kalmar1-submit kalmar1-paysim)
    configure_file(${_pkg}/man/${page}.1 ${_gen}/man/${page}.1 @ONLY)
    set(_out ${_gen}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${_out}
        COMMAND ${KALMAR1_GZIP} -9nkf ${_gen}/man/${page}.1
        DEPENDS ${_gen}/man/${page}.1 VERBATIM)
    list(APPEND _manpages ${_out})
endforeach()
add_custom_target(kalmar1_manpages ALL DEPENDS ${_manpages})
install(FILES ${_manpages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Documentation, with the copyright file and the changelog where Debian keeps them.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${_pkg}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalmar1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_pkg}/changelog)
file(STRINGS ${_pkg}/changelog _changelog_head LIMIT_COUNT 1)
if(NOT _changelog_head MATCHES "^kalmar1 \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/changelog starts with \"${_changelog_head}\", "
                        "not with an entry for ${PROJECT_VERSION}")
endif()
add_custom_command(OUTPUT ${_gen}/changelog.gz
    COMMAND ${KALMAR1_GZIP} -9nc ${_pkg}/changelog > ${_gen}/changelog.gz
    DEPENDS ${_pkg}/changelog)
add_custom_target(kalmar1_changelog ALL DEPENDS ${_gen}/changelog.gz)
install(FILES ${_gen}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalmar1)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kalmar1)

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kalmar1)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kalmar1 maintainers <maintainers@kalmar1.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fiscal-printing driver for RT/MF cash registers")
# Debian shows at most 80 columns of a description line.
set(CPACK_PACKAGE_DESCRIPTION
    "Kalmar1 sits between a host application and an RT/MF electronic cash\n"
    "register reached over TCP: it serves the host's request files, converts the\n"
    "host's command language into the register's protocol and writes the result\n"
    "files back. One systemd instance (kalmar1@TILL.service) runs per till.\n"
    "The package includes a virtual cash register (kalmar1-sim), a virtual\n"
    "payment service (kalmar1-paysim) and kalmar1-submit, which submits a\n"
    "request as a host does.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies (Qt 6 Core, Network, Xml, Widgets, libsystemd, libc...) come from
# dpkg-shlibdeps; the scripts need adduser.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "systemd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_pkg}/postinst ${_pkg}/prerm ${_pkg}/postrm
    ${_pkg}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
