# Each target's include root is a tree of links to what its layer may
# include (cmake/layers.txt), made in the build folder: a folder's own
# headers, a header named whole with the project headers it includes, and
# nothing else. An include that points up names a file that is not there,
# and the compiler refuses it. The folders "*" allows take the project root.
# The trees are made anew at each configuration; a header added to a folder
# makes the build configure again (CONFIGURE_DEPENDS).

set(_layer_rules_file ${PROJECT_SOURCE_DIR}/cmake/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_layer_rules_file})
file(STRINGS ${_layer_rules_file} _layer_lines)
set(_layer_folders "")
foreach(_line IN LISTS _layer_lines)
  string(REGEX REPLACE "#.*" "" _line "${_line}")
  if(_line MATCHES "^[ \t]*$" OR _line MATCHES "^implements[ \t]")
    continue()
  endif()
  string(REGEX MATCHALL "[^ \t]+" _words "${_line}")
  if(NOT _line MATCHES "^[ \t]")
    list(POP_FRONT _words _layer_key)
    list(APPEND _layer_folders ${_layer_key})
  endif()
  list(APPEND _layer_rule_${_layer_key} ${_words})
endforeach()

set(_layer_trees ${CMAKE_BINARY_DIR}/layers)
file(REMOVE_RECURSE ${_layer_trees})

# Links `header` (a path from the project root) into `tree`, and the
# project headers it includes, quoted, with them.
function(_layer_link_header tree header)
  set(source ${PROJECT_SOURCE_DIR}/${header})
  if(EXISTS ${tree}/${header} OR NOT EXISTS ${source})
    return()   # linked already, or made by the build (plema_version.h)
  endif()
  get_filename_component(folder ${tree}/${header} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(CREATE_LINK ${source} ${tree}/${header} SYMBOLIC)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" included "${line}")
    _layer_link_header(${tree} ${included})
  endforeach()
endfunction()

# The tree of the layer `folder`, made once; its path in `out`.
function(_layer_tree folder out)
  string(REPLACE "/" "_" name ${folder})
  set(tree ${_layer_trees}/${name})
  if(NOT EXISTS ${tree})
    file(MAKE_DIRECTORY ${tree})
    foreach(entry IN LISTS _layer_rule_${folder})
      if(entry MATCHES "/$")
        file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
             ${PROJECT_SOURCE_DIR}/${entry}*.h ${PROJECT_SOURCE_DIR}/${entry}*.hpp
             ${PROJECT_SOURCE_DIR}/${entry}*.inc)
        foreach(header IN LISTS headers)
          _layer_link_header(${tree} ${header})
        endforeach()
      else()
        _layer_link_header(${tree} ${entry})
      endif()
    endforeach()
  endif()
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

# Gives each target made in `dir` and below it the include root of its layer.
function(plema_layer_include_roots dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    # The layer is the nearest folder with a rule, from the target's own
    # folder up: that of its CMakeLists.txt, or PLEMA_LAYER when it is set.
    get_target_property(layer ${target} PLEMA_LAYER)
    if(NOT layer)
      file(RELATIVE_PATH layer ${PROJECT_SOURCE_DIR} ${dir})
    endif()
    while(NOT layer IN_LIST _layer_folders)
      if(layer STREQUAL "")
        message(FATAL_ERROR "${target}: no layer rule for its folder: give it one in cmake/layers.txt")
      endif()
      get_filename_component(layer "${layer}" DIRECTORY)
    endwhile()
    if("*" IN_LIST _layer_rule_${layer})
      target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    else()
      _layer_tree(${layer} tree)
      target_include_directories(${target} PRIVATE ${tree})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    plema_layer_include_roots(${subdir})
  endforeach()
endfunction()
