# cmake -P po/catalog.cmake: gathers the messages of SOURCES (relative to
# SOURCE_DIR) into POT, then either
#   PO and MO given: merges POT into PO (a copy; PO itself is not changed)
#     and compiles it into MO, failing when a message lacks its
#     translation or has a fuzzy one;
#   UPDATE (languages) and PO_DIR given: merges POT into each PO_DIR/LANG.po.
function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGV0} failed:\n${out}${err}")
  endif()
  set(run_err "${err}" PARENT_SCOPE)
endfunction()

get_filename_component(pot_dir ${POT} DIRECTORY)
file(MAKE_DIRECTORY ${pot_dir})
run(${XGETTEXT} --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=P_:1,2 --add-comments=TRANSLATORS:
  --package-name=plema --package-version=${VERSION} --msgid-bugs-address=plema@plema.invalid
  --sort-by-file --add-location=file --output=${POT} ${SOURCES})

if(DEFINED UPDATE)
  foreach(lang IN LISTS UPDATE)
    run(${MSGMERGE} --quiet --update --backup=off --no-fuzzy-matching --add-location=file ${PO_DIR}/${lang}.po ${POT})
  endforeach()
  return()
endif()

get_filename_component(name ${PO} NAME)
get_filename_component(mo_dir ${MO} DIRECTORY)
file(MAKE_DIRECTORY ${mo_dir})
set(merged ${pot_dir}/${name})
run(${MSGMERGE} --quiet --no-fuzzy-matching --output-file=${merged} ${PO} ${POT})
run(${MSGFMT} --check --statistics --output-file=${MO}.new ${merged})
string(STRIP "${run_err}" statistics)
if(statistics MATCHES "fuzzy|untranslated")
  file(REMOVE ${MO}.new)
  message(FATAL_ERROR "po/${name}: ${statistics}\n"
    "Every message needs its translation: run the target plema_po_update, translate the new "
    "entries of po/${name} (msgstr) and remove their \"fuzzy\" marks.")
endif()
file(RENAME ${MO}.new ${MO})
message(STATUS "po/${name}: ${statistics}")
