# plema_export_list(TARGET MAP): the shared library TARGET exports only the
# symbols its linker map MAP names (a version script beside its sources);
# every other symbol it holds is local to it.
function(plema_export_list target map)
  set(path ${CMAKE_CURRENT_SOURCE_DIR}/${map})
  target_link_options(${target} PRIVATE -Wl,--version-script=${path})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${path})
endfunction()
