# Installs a generated text file gzip-compressed, as Debian installs documents and
# manual pages: no name or time stamp inside the stream, so the same text gives the
# same bytes.
function(quillvane_install_compressed file destination)
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${file}.gz
    COMMAND gzip -9nf -k ${file}
    DEPENDS ${file}
    COMMENT "Compressing ${name}")
  string(MAKE_C_IDENTIFIER "quillvane_compressed_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${file}.gz)
  install(FILES ${file}.gz DESTINATION ${destination})
endfunction()
