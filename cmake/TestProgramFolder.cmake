# For test scripts run with cmake -P that start the program itself: a folder
# of the test's own that the program takes as its own, so that the files it
# keeps beside itself (the mods' state.toml, input.ini, the caches) land there
# instead of beside the shared test binaries, where later tests and a
# player's first run read them. The program is hard-linked (copied where a
# link cannot be made) into <dir>/brantovex, with links to the BIOS, assets,
# BIOS tool chain and bundled mods of its real folder; the game.toml above the build's bin
# folder is found from there as from the real one. tests/host/program_folder.py
# and tests/support/program_folder.h link the same files.
function(brantovex_program_folder program dir out_var)
  get_filename_component(from ${program} DIRECTORY)
  file(MAKE_DIRECTORY ${dir}/mods)
  file(CREATE_LINK ${program} ${dir}/brantovex COPY_ON_ERROR)
  foreach(sub bios assets overlay_toolchain mods/bundled)
    if(EXISTS ${from}/${sub})
      file(CREATE_LINK ${from}/${sub} ${dir}/${sub} SYMBOLIC)
    endif()
  endforeach()
  set(${out_var} ${dir}/brantovex PARENT_SCOPE)
endfunction()
