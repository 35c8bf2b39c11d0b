# make install and make package: the program and its manual page, where every Linux tool puts
# them. The sandbox and the tests are for the source tree only.
include(GNUInstallDirs)

# Compressed, as Debian's policy wants manual pages in packages; man reads both.
set(QDM_MAN_PAGE ${PROJECT_BINARY_DIR}/qdm.1.gz)
add_custom_command(
    OUTPUT ${QDM_MAN_PAGE}
    COMMAND sh -c "gzip -9 -n -c \"$0\" > \"$1\"" ${PROJECT_SOURCE_DIR}/qdm.1 ${QDM_MAN_PAGE}
    DEPENDS ${PROJECT_SOURCE_DIR}/qdm.1
    COMMENT "Compressing the manual page"
    VERBATIM)
add_custom_target(qdm_man_page ALL DEPENDS ${QDM_MAN_PAGE})

install(TARGETS qdm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QDM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package is made from the build as it stands (make package builds first); cpack building
# everything again would race the tests that run beside it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qdm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen sector viewer and editor for disks")
# Lines of a Debian long description stay within 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "qdm (Quintaro Disk Manager) shows one 512-byte sector of a disk or a disk\n"
    "image, or of one of its partitions, as a hexadecimal and character dump on\n"
    "a text screen, in an X window or in the terminal. It pages and jumps\n"
    "through the device, edits the bytes, and writes the sector back only after\n"
    "a two-key confirmation. Its screen texts are in Dutch.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(QDM_MAINTAINER "qdm developers" CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QDM_MAINTAINER})
# The libraries come from dpkg-shlibdeps (dpkg-dev), with the versions the binary needs, so
# that whatever it links is installed with it; the tools it runs through the shell it cannot
# see: sfdisk from fdisk, dd and cp from coreutils, blockdev from util-linux.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fdisk, coreutils, util-linux")
# The tools of the other kinds of DISK: without them qdm still runs on block devices, and says
# which package a disk needs. qemu-img tells a raw image from a VM image, so it comes along by
# default; the servers and FUSE mounts of VM images, E01 images and remote disks are asked for.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qemu-utils, libnbd-bin, fuse3")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nbdkit, ewf-tools")
include(CPack)
