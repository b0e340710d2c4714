# brantovex_disc_image(<name> FOLDER <dir> [VOLUME id] [XA path...] [AUDIO wav...]
#                      [XA_AUDIO path=wav:file:channel...] [XA_DATA path=file...]
#                      [XA_STRIDE path=n...] [MODE1] [DEPENDS target-or-file...])
# Builds build/discs/<name>.bin and <name>.cue with bx-discwriter and defines
# the target disc_<name>; sets DISC_<name>_CUE in the caller's scope.
function(brantovex_disc_image name)
  cmake_parse_arguments(ARG "MODE1" "FOLDER;VOLUME" "XA;AUDIO;XA_AUDIO;XA_DATA;XA_STRIDE;DEPENDS" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/discs)
  set(bin ${dir}/${name}.bin)
  set(cue ${dir}/${name}.cue)
  set(args --folder ${ARG_FOLDER} --out ${bin} --cue ${cue})
  if(ARG_VOLUME)
    list(APPEND args --volume ${ARG_VOLUME})
  endif()
  foreach(x ${ARG_XA})
    list(APPEND args --xa ${x})
  endforeach()
  foreach(opt AUDIO DATA STRIDE)
    string(TOLOWER ${opt} lower)
    foreach(x ${ARG_XA_${opt}})
      list(APPEND args --xa-${lower} ${x})
    endforeach()
  endforeach()
  foreach(w ${ARG_AUDIO})
    list(APPEND args --audio ${w})
  endforeach()
  if(ARG_MODE1)
    list(APPEND args --mode1)
  endif()
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${ARG_FOLDER}/*)
  add_custom_command(
    OUTPUT ${bin} ${cue}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND bx-discwriter ${args}
    DEPENDS bx-discwriter ${inputs} ${ARG_AUDIO} ${ARG_DEPENDS}
    COMMENT "Disc image ${name}"
    VERBATIM)
  add_custom_target(disc_${name} ALL DEPENDS ${bin} ${cue})
  set(DISC_${name}_CUE ${cue} PARENT_SCOPE)
endfunction()
