# Our overlay compile command, placed beside the program in the local tool
# chain folder where the overlay set-up looks for it:
# bin/overlay_toolchain/compile_overlays.py.
set(_oc_out ${CMAKE_BINARY_DIR}/bin/overlay_toolchain)
add_custom_command(
  OUTPUT ${_oc_out}/compile_overlays.py
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_oc_out}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/compile_overlays.py ${_oc_out}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/compile_overlays.py
  COMMENT "Overlay compile command"
  VERBATIM)
add_custom_target(overlay_compile ALL DEPENDS ${_oc_out}/compile_overlays.py bx-translate)
