# DPF as the plugins build it: a copy of the DPF source tree (Debian's dpf-source by default)
# with the project's patches in plugin/dpf-patches applied, in file-name order, inside the build
# folder. The system's tree is never touched. The copy is made anew whenever the set of patches
# or their contents change, so a configure always builds from exactly what the patches say.
#
# vorn_patched_dpf(<source tree> <patch folder> <out variable>) sets <out variable> to the
# patched tree's path; a patch that does not apply stops the configure with its name.
function(vorn_patched_dpf source patch_dir out)
  file(GLOB patches CONFIGURE_DEPENDS ${patch_dir}/*.patch)
  list(SORT patches)
  set(stamp_text "source ${source}\n")
  foreach(patch ${patches})
    file(SHA256 ${patch} hash)
    get_filename_component(name ${patch} NAME)
    string(APPEND stamp_text "${name} ${hash}\n")
  endforeach()

  set(tree ${CMAKE_BINARY_DIR}/dpf-patched)
  set(stamp ${tree}.stamp)
  set(current "")
  if(EXISTS ${stamp})
    file(READ ${stamp} current)
  endif()
  if(NOT current STREQUAL stamp_text OR NOT EXISTS ${tree}/cmake/DPF-plugin.cmake)
    find_program(VORN_PATCH_PROGRAM patch REQUIRED)
    file(REMOVE_RECURSE ${tree})
    file(COPY ${source}/ DESTINATION ${tree})
    foreach(patch ${patches})
      get_filename_component(name ${patch} NAME)
      execute_process(COMMAND ${VORN_PATCH_PROGRAM} -p1 --forward --batch -i ${patch}
        WORKING_DIRECTORY ${tree} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
      if(NOT result EQUAL 0)
        file(REMOVE_RECURSE ${tree})
        message(FATAL_ERROR "DPF patch ${name} does not apply to ${source}:\n${output}")
      endif()
    endforeach()
    file(WRITE ${stamp} "${stamp_text}")
    list(LENGTH patches count)
    message(STATUS "DPF: ${source} with ${count} patch(es) from ${patch_dir}")
  endif()
  set(${out} ${tree} PARENT_SCOPE)
endfunction()
