# Where an installed Quorlin keeps its files. Programs bake these in (from the install prefix),
# and the QUORLIN_* variables still override them at run time.

# A system tool: its unit, desktop entry and data belong where the system looks, so the default
# prefix is /usr (also for trees configured before this default existed).
if(NOT DEFINED QUORLIN_PREFIX_CHOSEN AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
set(QUORLIN_PREFIX_CHOSEN ON CACHE INTERNAL "")
include(GNUInstallDirs)

# Private programs, libraries and the driver: <prefix>/lib/quorlin, not a multiarch folder.
set(QUORLIN_INSTALL_LIBDIR lib/quorlin)
set(QUORLIN_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quorlin)
set(QUORLIN_INSTALLED_LIBDIR ${CMAKE_INSTALL_PREFIX}/${QUORLIN_INSTALL_LIBDIR})
set(QUORLIN_INSTALLED_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/quorlin)
set(QUORLIN_INSTALLED_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})

# Installed programs find the private libraries there; the build tree keeps its own paths.
set(CMAKE_INSTALL_RPATH ${QUORLIN_INSTALLED_LIBDIR})
