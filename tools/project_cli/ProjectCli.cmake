# Our project command-line tool, placed in the build tree (the sample's
# project root) as brantovex/brantovex_cli.py, with its disc reader and the
# disc-set script under brantovex/tools/new_project_layout/.
set(_cli_dir ${CMAKE_CURRENT_LIST_DIR})
set(_cli_out ${CMAKE_BINARY_DIR}/brantovex)
add_custom_command(
  OUTPUT ${_cli_out}/brantovex_cli.py ${_cli_out}/discread.py
         ${_cli_out}/tools/new_project_layout/update_disc_set.py
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_cli_out}/tools/new_project_layout
  COMMAND ${CMAKE_COMMAND} -E copy ${_cli_dir}/brantovex_cli.py ${_cli_dir}/discread.py ${_cli_out}
  COMMAND ${CMAKE_COMMAND} -E copy ${_cli_dir}/update_disc_set.py
          ${_cli_out}/tools/new_project_layout/update_disc_set.py
  DEPENDS ${_cli_dir}/brantovex_cli.py ${_cli_dir}/discread.py ${_cli_dir}/update_disc_set.py
  COMMENT "Project command-line tool"
  VERBATIM)
add_custom_target(project_cli ALL DEPENDS ${_cli_out}/brantovex_cli.py ${_cli_out}/discread.py
                  ${_cli_out}/tools/new_project_layout/update_disc_set.py)
