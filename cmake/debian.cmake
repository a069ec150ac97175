# The Debian package, made by CPack's DEB generator from this tree's own
# install rules (scripts/dist.d/10-deb.sh configures a tree for it with the
# prefix /usr and runs cpack). CPack rather than a debian/ folder: the package
# is the same install a user makes with `cmake --install`, the version is the
# project's one number, and the Windows modules come from the cross trees
# already built beside this one, which a dpkg-buildpackage run would have to
# build again inside its own rules.
include(GNUInstallDirs)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvu)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(MORVU_DEB_MAINTAINER "Morvu developers <morvu@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MORVU_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools and viewer plug-ins for PIL/JAM archives and AIG pictures")
# CPack indents these lines and writes the empty ones as " ." itself.
set(CPACK_PACKAGE_DESCRIPTION [=[Morvu opens the archives and pictures of the game maker PIL/JAM: FGF and
NSC archives and AIG pictures, 8-bit with their RID palettes or 24-bit.

The morvu tool lists, tests and extracts them (pictures as BMP or PNG),
writes AIG pictures and NSC and FGF archives, puts an edited picture back
into its archive, and mounts archives as folders of files (FUSE).

On the desktop, a GdkPixbuf loader lets GTK viewers open AIG pictures,
morvu-thumbnailer gives file managers thumbnails of pictures and archives,
and MIME types name the three formats.

The Windows image-viewer plug-ins MORVU.SPI (32-bit hosts) and MORVU.SPH
(64-bit hosts) are in /usr/share/morvu for copying to a Windows or Wine
viewer.]=])

# Depends comes from the libraries the programs and modules really link
# (dpkg-shlibdeps); fusermount3 lets a user who is not root mount.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fuse3")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# What Debian asks of every package beyond the install rules (the copyright
# file in its form, the changelog, compressed manual pages) is done on the
# staged tree, so a plain `cmake --install` keeps installing as before.
set(MORVU_DEB_SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/deb)
set(CPACK_PRE_BUILD_SCRIPTS ${MORVU_DEB_SOURCE_DIR}/stage.cmake)
set(CPACK_MORVU_DEB_SOURCE_DIR ${MORVU_DEB_SOURCE_DIR})
set(CPACK_MORVU_DOC_DIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_MORVU_MAN_DIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_MORVU_DLL_DIR ${MORVU_DLL_DIR})

include(CPack)
