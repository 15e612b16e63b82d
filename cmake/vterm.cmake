# libvterm, the terminal emulator behind the screen mode: its header and its
# library, found where the system keeps them, as the target vterm::vterm.
find_path(VTERM_INCLUDE_DIR vterm.h)
find_library(VTERM_LIBRARY vterm)
if(NOT VTERM_INCLUDE_DIR OR NOT VTERM_LIBRARY)
  message(FATAL_ERROR "libvterm is not installed: scripts/install-deps build installs it")
endif()
add_library(vterm::vterm UNKNOWN IMPORTED)
set_target_properties(vterm::vterm PROPERTIES
  IMPORTED_LOCATION "${VTERM_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${VTERM_INCLUDE_DIR}")
