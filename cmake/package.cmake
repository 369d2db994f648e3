# The Debian package orlendax_<version>-<release>_amd64.deb, made by CPack
# from the build as it is (scripts/package.sh, or cpack -G DEB in the build
# folder): the same installation as `cmake --install --prefix /usr`, staged,
# with the files Debian asks of a package besides (its copyright, its
# changelog, a manual page) and without the installation's own list, which
# dpkg keeps instead.
set(package_release 1)

# The files only the package holds, compressed as Debian wants them (gzip
# -9n: no name or time inside, so the same sources give the same bytes).
set(package_files ${CMAKE_CURRENT_BINARY_DIR}/package)
install(CODE "
  foreach(pair \"changelog;changelog.Debian.gz\" \"orlendax.1;orlendax.1.gz\")
    list(GET pair 0 source)
    list(GET pair 1 packed)
    file(MAKE_DIRECTORY \"${package_files}\")
    execute_process(COMMAND gzip -9nc \"${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/\${source}\"
                    OUTPUT_FILE \"${package_files}/\${packed}\" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"Could not compress resources/debian/\${source}\")
    endif()
  endforeach()" COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES resources/debian/copyright ${package_files}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orlendax COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${package_files}/orlendax.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT deb EXCLUDE_FROM_ALL)
# What lintian is told to let pass, and why (see the file).
install(FILES resources/debian/lintian-overrides RENAME orlendax
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlendax)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything a plain installation puts in place and the package's own
# files, in one package; not the installation's list (install_list).
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL Unspecified deb)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME orlendax)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${package_release})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Orlendax maintainers <maintainers@users.noreply.c-seed-b0e45487.example>")
# dpkg-shlibdeps works out the libraries' packages from the program itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps numbered versions of the files you choose")
set(CPACK_PACKAGE_DESCRIPTION "Orlendax keeps numbered copies (versions) of the files you choose to
monitor. Add File takes a hidden copy of a file; Refresh stores that copy as
the next numbered version of every file that changed since. A file's history
window opens any version, saves a copy of it or restores it in the file's
place. The program keeps running in the notification area until Exit.")
# The start-at-login entry lies in /etc: a configuration file, which dpkg
# keeps while the user has changed it, and removes when the package is
# purged.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
