# What `cmake --install` puts under the prefix, and the Debian package CPack makes of it
# (scripts/package). With the prefix /usr: vorn and vorn-jack in bin, the plugins in lib/lv2,
# lib/clap and lib/vst3 (plugin/CMakeLists.txt), the native module in lib/vorn, the manual page,
# the docs and examples in share/doc/vorn, a desktop entry and icon for the standalone.
include(GNUInstallDirs)

if(TARGET vorn)
  install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page is written from the program's own help at build time, so it cannot go stale.
  find_program(VORN_HELP2MAN help2man)
  if(VORN_HELP2MAN)
    set(vorn_manpage ${PROJECT_BINARY_DIR}/packaging/vorn.1)
    add_custom_command(OUTPUT ${vorn_manpage}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
      COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh $<TARGET_FILE:vorn> ${vorn_manpage}
      COMMAND gzip -9nf ${vorn_manpage}
      DEPENDS vorn ${PROJECT_SOURCE_DIR}/packaging/make-manpage.sh
      COMMENT "The vorn manual page from vorn's help")
    add_custom_target(vorn_manpage ALL DEPENDS ${vorn_manpage}.gz)
    install(FILES ${vorn_manpage}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# The native module with the machine's two exports, for native hosts of the tracker family.
install(TARGETS vorn_module LIBRARY DESTINATION lib/vorn)

install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian's two files in every package's doc folder: the licence in its machine-readable form and
# a changelog, compressed without a time stamp so that two builds make the same bytes.
install(FILES packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(vorn_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
file(WRITE ${vorn_changelog}
"vorn (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
"  * Release ${PROJECT_VERSION}: see README.md for what it holds.\n\n"
" -- Kelvarosk <vorn@kelvarosk.org>  Thu, 31 Dec 2026 00:00:00 +0000\n")
add_custom_command(OUTPUT ${vorn_changelog}.gz
  COMMAND gzip -9nkf ${vorn_changelog}
  DEPENDS ${vorn_changelog})
add_custom_target(vorn_changelog ALL DEPENDS ${vorn_changelog}.gz)
install(FILES ${vorn_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
if(TARGET vorn_plugins)
  set(vorn_jack_manpage ${PROJECT_BINARY_DIR}/packaging/vorn-jack.1.gz)
  add_custom_command(OUTPUT ${vorn_jack_manpage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/vorn-jack.1 > ${vorn_jack_manpage}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/vorn-jack.1)
  add_custom_target(vorn_jack_manpage ALL DEPENDS ${vorn_jack_manpage})
  install(FILES ${vorn_jack_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # The plugins are installed as the files their build tree holds (plugin/CMakeLists.txt), which
  # install(TARGETS) would strip and install(DIRECTORY) does not: strip them when asked to.
  install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
      file(GLOB_RECURSE vorn_plugin_binaries
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/vorn.lv2/*.so"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/vorn.vst3/*.so"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/clap/vorn.clap"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/vorn-jack")
      foreach(binary ${vorn_plugin_binaries})
        execute_process(COMMAND strip --strip-unneeded --remove-section=.comment
          --remove-section=.note ${binary} COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()
  ]])
  install(FILES packaging/vorn-jack.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/vorn.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The Debian package. Its dependencies are read off the installed binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kelvarosk)
set(CPACK_PACKAGE_CONTACT "Kelvarosk <vorn@kelvarosk.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "polyphonic subtractive synthesizer (LV2, CLAP, VST3, JACK)")
# Lines without a leading space; CPack indents them and turns the empty line into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"vorn is a polyphonic subtractive synthesizer: two spectrally generated
wave-table oscillators with a detunable double, noise, a multimode filter,
six envelopes, glide and three LFOs per voice, up to 20 voices.

This package holds the instrument as LV2, CLAP and VST3 plugins, the JACK
standalone vorn-jack, the vorn command that renders songs and Standard MIDI
Files to audio files, the native module and the factory sound library.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/kelvarosk/vorn")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The standalone loads libjack when it starts (it is not linked), so JACK is recommended, not a
# dependency: the command and the plugins work without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
