# kestrine_add_translations(<target> TS_FILES <file.ts>...)
# Compiles the Qt Linguist sources to .qm and embeds them in <target> under
# ":/i18n/<name>.qm", where platform::installTranslations() finds them.
function(kestrine_add_translations target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "TS_FILES")
  if(NOT arg_TS_FILES)
    message(FATAL_ERROR "kestrine_add_translations: no TS_FILES given")
  endif()
  set(qm_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_i18n)
  foreach(ts ${arg_TS_FILES})
    set_source_files_properties(${ts} PROPERTIES OUTPUT_LOCATION ${qm_dir})
  endforeach()
  qt_add_lrelease(${target} TS_FILES ${arg_TS_FILES} QM_FILES_OUTPUT_VARIABLE qm_files)
  qt_add_resources(${target} "${target}_i18n"
    PREFIX "/i18n"
    BASE ${qm_dir}
    FILES ${qm_files})
endfunction()
