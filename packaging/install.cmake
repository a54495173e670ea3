# Install rules and the Debian packages (CPack), included by the top-level
# CMakeLists.txt after every folder. `bash scripts/package` builds and packs;
# see packaging/README.md for the layout.
#
# Two packages:
#   velkora60            the client, its libraries, Refitter, velkora60-ctl,
#                        the resources, the desktop entry and icons, and the
#                        defaults each user's data root starts from
#   velkora60-simbroker  the simulated broker as a systemd service
#
# Destinations are relative to the packaging root "/" (Debian's layout: the
# private programs and libraries in /usr/lib/<triplet>/velkora60, settings in
# /etc).
include_guard(GLOBAL)

set(VK_PKG_TRIPLET ${CMAKE_LIBRARY_ARCHITECTURE})
if(NOT VK_PKG_TRIPLET)
  set(VK_PKG_TRIPLET x86_64-linux-gnu)
endif()
set(VK_PKG_LIB usr/lib/${VK_PKG_TRIPLET}/velkora60)            # programs and private libraries
set(VK_PKG_SIMLIB usr/lib/${VK_PKG_TRIPLET}/velkora60-simbroker)
set(VK_PKG_DEFAULTS etc/velkora60)         # defaults of each user's data root
set(VK_PKG_SHARE usr/share)
set(VK_PKG_VERSION "${VK_VERSION_MAJOR}.${VK_VERSION_MINOR}.${VK_VERSION_DATE}")
set(VK_PKG_MAINTAINER "Velkora60 developers <packages@velkora60.example.org>")

# Shared libraries are data to the loader: not executable (Debian policy).
set(VK_PKG_LIB_PERMS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# ---- the client ---------------------------------------------------------------

# The programs beside their libraries (RPATH $ORIGIN), the login module and
# the libraries it loads in Dlls/, as in a portable install.
set(_vk_programs Velkora60 Refitter velkora60-ctl)
set(_vk_libs Verlift Netmid Jotlog)
set(_vk_dlls Login Otpgate Keyseal Certplug Holdview DisaCert SafeEngine)
foreach(t IN LISTS _vk_programs)
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION ${VK_PKG_LIB} COMPONENT velkora60)
  endif()
endforeach()
foreach(t IN LISTS _vk_libs)
  if(TARGET ${t})
    install(TARGETS ${t} LIBRARY DESTINATION ${VK_PKG_LIB} PERMISSIONS ${VK_PKG_LIB_PERMS} COMPONENT velkora60)
  endif()
endforeach()
foreach(t IN LISTS _vk_dlls)
  if(TARGET ${t})
    install(TARGETS ${t} LIBRARY DESTINATION ${VK_PKG_LIB}/Dlls PERMISSIONS ${VK_PKG_LIB_PERMS} COMPONENT velkora60)
  endif()
endforeach()

# The resources: what the build puts in <build>/bin/res (the GBK help text,
# the version file) and the pictures and sounds of the repository.
file(GLOB _vk_sounds ${CMAKE_SOURCE_DIR}/res/*.wav)
install(FILES ${CMAKE_BINARY_DIR}/bin/res/Help.txt ${CMAKE_BINARY_DIR}/bin/res/version.dat
              ${CMAKE_SOURCE_DIR}/res/Login.bmp ${CMAKE_SOURCE_DIR}/res/LCDPRES.ICO ${_vk_sounds}
        DESTINATION ${VK_PKG_LIB}/res COMPONENT velkora60)

# The installation file: marks the folder as an installed program (each
# user's data root is then their own) and names the defaults, relative to
# the folder so an unpacked package works wherever it lies.
file(RELATIVE_PATH _vk_defaults_rel /${VK_PKG_LIB} /${VK_PKG_DEFAULTS})
file(WRITE ${CMAKE_BINARY_DIR}/packaging/install.ini
     "; This folder is an installed Velkora60: the files here are read-only, each user's\r\n"
     "; data root is $XDG_DATA_HOME/velkora60 (~/.local/share/velkora60), filled at the first\r\n"
     "; start from the defaults below.\r\n"
     "[Install]\r\nDefaults=${_vk_defaults_rel}\r\n")
install(FILES ${CMAKE_BINARY_DIR}/packaging/install.ini DESTINATION ${VK_PKG_LIB} COMPONENT velkora60)

# The defaults of a new data root (conffiles: an operator's edits survive
# upgrades): the login module's servers and the link's trust settings.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/defaults/Login.ini ${CMAKE_SOURCE_DIR}/packaging/defaults/Netmid.ini
        DESTINATION ${VK_PKG_DEFAULTS}/res COMPONENT velkora60)

# velkora60 and velkora60-ctl on the PATH: links to the programs, which find
# their folder through /proc/self/exe.
foreach(pair "velkora60;Velkora60" "velkora60-ctl;velkora60-ctl")
  list(GET pair 0 _vk_name)
  list(GET pair 1 _vk_target)
  file(RELATIVE_PATH _vk_link /usr/bin /${VK_PKG_LIB}/${_vk_target})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/bin)
  file(CREATE_LINK ${_vk_link} ${CMAKE_BINARY_DIR}/packaging/bin/${_vk_name} SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/bin/${_vk_name} DESTINATION usr/bin COMPONENT velkora60)
endforeach()

# The menu entry and its icons.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velkora60.desktop DESTINATION ${VK_PKG_SHARE}/applications
        COMPONENT velkora60)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/velkora60-${size}.png
          DESTINATION ${VK_PKG_SHARE}/icons/hicolor/${size}x${size}/apps RENAME velkora60.png COMPONENT velkora60)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/velkora60.svg DESTINATION ${VK_PKG_SHARE}/icons/hicolor/scalable/apps
        COMPONENT velkora60)

# ---- the simulated broker -----------------------------------------------------

if(TARGET simbroker)
  # The program in its private folder (installed as a target, so it is
  # stripped like the others), on the administrator's PATH under the
  # package's name.
  install(TARGETS simbroker RUNTIME DESTINATION ${VK_PKG_SIMLIB} COMPONENT simbroker)
  file(RELATIVE_PATH _vk_link /usr/sbin /${VK_PKG_SIMLIB}/simbroker)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging/sbin)
  file(CREATE_LINK ${_vk_link} ${CMAKE_BINARY_DIR}/packaging/sbin/velkora60-simbroker SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/sbin/velkora60-simbroker DESTINATION usr/sbin COMPONENT simbroker)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/simbroker/velkora60-simbroker.service
          DESTINATION lib/systemd/system COMPONENT simbroker)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/simbroker/velkora60-simbroker.default
          DESTINATION etc/default RENAME velkora60-simbroker COMPONENT simbroker)
  install(FILES ${CMAKE_SOURCE_DIR}/scripts/demo-seed.txt DESTINATION etc/velkora60-simbroker RENAME seed.txt
          COMPONENT simbroker)
endif()

# ---- documents: copyright, changelog, manual pages -----------------------------

find_program(VK_GZIP gzip REQUIRED)
foreach(comp velkora60 simbroker)
  set(_vk_pkg ${comp})
  if(comp STREQUAL "simbroker")
    set(_vk_pkg velkora60-simbroker)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${VK_PKG_SHARE}/doc/${_vk_pkg} COMPONENT ${comp})
  # Debian's changelog, compressed the reproducible way (no name, no time).
  set(_vk_changelog ${CMAKE_BINARY_DIR}/packaging/${_vk_pkg}/changelog)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${_vk_changelog} @ONLY)
  execute_process(COMMAND ${VK_GZIP} -9nf ${_vk_changelog})
  install(FILES ${_vk_changelog}.gz DESTINATION ${VK_PKG_SHARE}/doc/${_vk_pkg} COMPONENT ${comp})
endforeach()
foreach(page velkora60.1 velkora60-ctl.1 velkora60-simbroker.8)
  set(_vk_comp velkora60)
  if(page MATCHES "simbroker")
    set(_vk_comp simbroker)
  endif()
  string(REGEX REPLACE ".*\\.([0-9])$" "man\\1" _vk_section ${page})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/man/${page} ${CMAKE_BINARY_DIR}/packaging/man/${page} COPYONLY)
  execute_process(COMMAND ${VK_GZIP} -9nf ${CMAKE_BINARY_DIR}/packaging/man/${page})
  install(FILES ${CMAKE_BINARY_DIR}/packaging/man/${page}.gz DESTINATION ${VK_PKG_SHARE}/man/${_vk_section}
          COMPONENT ${_vk_comp})
endforeach()

# ---- CPack: the Debian packages -------------------------------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkora60)
set(CPACK_PACKAGE_VERSION ${VK_PKG_VERSION})
set(CPACK_PACKAGE_CONTACT ${VK_PKG_MAINTAINER})
set(CPACK_PACKAGE_VENDOR "Velkora60")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velkora60 simbroker)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VK_PKG_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Dependencies on Debian's libraries, found by dpkg-shlibdeps; it finds the
# private libraries, the packages' own, through their RPATH ($ORIGIN).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_VELKORA60_PACKAGE_NAME velkora60)
set(CPACK_DEBIAN_VELKORA60_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_VELKORA60_DESCRIPTION
    "futures trading client\nVelkora60 is the desktop client with which a futures broker's customers trade:\nlog in, watch quotes, place, cancel and re-price orders, close positions,\nfile conditional and parked orders, move money between bank and futures\naccounts and read the daily settlement statement. Screens are in Simplified\nChinese.")
set(CPACK_DEBIAN_VELKORA60_PACKAGE_RECOMMENDS "fonts-wqy-zenhei | fonts-noto-cjk")
set(_vk_control ${CMAKE_BINARY_DIR}/packaging/velkora60-control)
configure_file(${CMAKE_SOURCE_DIR}/packaging/velkora60.conffiles ${_vk_control}/conffiles COPYONLY)
set(CPACK_DEBIAN_VELKORA60_PACKAGE_CONTROL_EXTRA ${_vk_control}/conffiles)

set(CPACK_DEBIAN_SIMBROKER_PACKAGE_NAME velkora60-simbroker)
set(CPACK_DEBIAN_SIMBROKER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SIMBROKER_PACKAGE_DEPENDS "adduser, gnutls-bin")
set(CPACK_COMPONENT_SIMBROKER_DESCRIPTION
    "simulated futures broker for Velkora60\nA simulated broker back end: accounts, quotes, matching, funds and\nstatements kept in SQLite, served over TLS to the Velkora60 client. Runs\nas the systemd service velkora60-simbroker under its own user.")
set(_vk_sim_control ${CMAKE_BINARY_DIR}/packaging/simbroker-control)
file(MAKE_DIRECTORY ${_vk_sim_control})
foreach(f postinst postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/simbroker/${f} ${_vk_sim_control}/${f} COPYONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/packaging/simbroker/conffiles ${_vk_sim_control}/conffiles COPYONLY)
set(CPACK_DEBIAN_SIMBROKER_PACKAGE_CONTROL_EXTRA
    ${_vk_sim_control}/conffiles ${_vk_sim_control}/postinst ${_vk_sim_control}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

# The packages end to end: packed from this build, unpacked with dpkg -x,
# the installed client started with a fresh HOME (packaging/package_test.sh).
# Alone on the display: it looks for the login dialog by its title.
if(BUILD_TESTING AND NOT VK_THREADED_ONLY AND TARGET Velkora60 AND TARGET velkora60-ctl AND TARGET simbroker)
  add_test(NAME package_e2e_test COMMAND bash ${CMAKE_SOURCE_DIR}/packaging/package_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(package_e2e_test PROPERTIES LABELS xvfb SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL TRUE)
endif()
