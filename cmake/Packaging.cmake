# The Debian package, made by CPack's DEB generator from what `cmake --install` lays
# out under /usr (tools/package-deb.sh runs it all). Its version is the project's, the
# one the application shows. Dependencies are computed, never listed by hand:
# dpkg-shlibdeps reads the binaries' libraries; the QML modules the screens import and
# Qt's windowing plugins (which no linker sees) are named by the packages that own them
# on this machine.

set(QUILLVANE_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/quillvane)

# The packages whose files the screens' imports resolve to.
function(quillvane_qml_module_packages out)
  find_program(QMLIMPORTSCANNER qmlimportscanner
    HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS} /usr/lib/qt6/libexec REQUIRED)
  set(qml_dir ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_QML})
  execute_process(
    COMMAND ${QMLIMPORTSCANNER} -rootPath ${QUILLVANE_SOURCE_ROOT}/ui/qml -importPath ${qml_dir}
    OUTPUT_VARIABLE imports RESULT_VARIABLE scanned)
  if(NOT scanned EQUAL 0)
    message(FATAL_ERROR "qmlimportscanner could not read the screens' imports")
  endif()
  string(JSON count LENGTH "${imports}")
  math(EXPR last "${count} - 1")
  set(qmldirs)
  foreach(index RANGE ${last})
    string(JSON path ERROR_VARIABLE no_path GET "${imports}" ${index} path)
    # Modules of our own have no path outside the tree; optional ones have none at all.
    if(no_path OR NOT path MATCHES "^${qml_dir}/" OR NOT IS_DIRECTORY "${path}")
      continue()
    endif()
    list(APPEND qmldirs "${path}/qmldir")
  endforeach()
  quillvane_owning_packages(packages ${qmldirs})
  set(${out} ${packages} PARENT_SCOPE)
endfunction()

# The packages that own the files on this machine, each once.
function(quillvane_owning_packages out)
  set(packages)
  foreach(file ${ARGN})
    execute_process(COMMAND dpkg-query --search "${file}"
      OUTPUT_VARIABLE owner RESULT_VARIABLE found ERROR_QUIET)
    if(found EQUAL 0)
      string(REGEX REPLACE ":.*" "" owner "${owner}")
      list(APPEND packages "${owner}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${out} ${packages} PARENT_SCOPE)
endfunction()

# Qt loads its windowing plugins by name at start, so no linker sees them either: the
# application runs as a Wayland client where the desktop is one, and on X11 otherwise.
function(quillvane_platform_plugin_packages out)
  set(platforms ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/platforms)
  quillvane_owning_packages(packages ${platforms}/libqwayland-generic.so ${platforms}/libqxcb.so)
  set(${out} ${packages} PARENT_SCOPE)
endfunction()

# The changelog and the copyright file every Debian package carries.
function(quillvane_install_package_docs)
  string(TIMESTAMP QUILLVANE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
  configure_file(${QUILLVANE_SOURCE_ROOT}/packaging/debian/changelog.in ${changelog} @ONLY)
  quillvane_install_compressed(${changelog} ${QUILLVANE_DOC_INSTALL_DIR})
  install(FILES ${QUILLVANE_SOURCE_ROOT}/packaging/debian/copyright DESTINATION ${QUILLVANE_DOC_INSTALL_DIR})
endfunction()

if(NOT QUILLVANE_PACKAGE)
  return()
endif()

quillvane_install_package_docs()
quillvane_qml_module_packages(qml_packages)
quillvane_platform_plugin_packages(platform_packages)
set(unlinked_packages ${qml_packages} ${platform_packages})
list(REMOVE_DUPLICATES unlinked_packages)
list(JOIN unlinked_packages ", " runtime_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Quillvane developers <maintainers@quillvane.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline dictation into any application")
set(CPACK_PACKAGE_DESCRIPTION
  "Hold a key in any application, speak, and let go: the speech is recognised\n"
  "on this computer by a whisper model and the text lands in the field that\n"
  "had the focus, or is kept for copying. Long recordings are transcribed\n"
  "while they run, and transcripts are kept in an encrypted history. Nothing\n"
  "said leaves the computer.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillvane.app")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_depends}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Only the application: the test and benchmark tools are not installed.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
