# How the launcher is laid out when installed: one description for
# `cmake --install` and for both packages CPack makes from it, the .deb on
# Linux and the zip players unzip on Windows. Included after src/.

set(CPACK_PACKAGE_NAME marrowick)
set(CPACK_PACKAGE_VENDOR "Marrowick")
set(CPACK_PACKAGE_CONTACT "Marrowick developers <marrowick@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Save slots and game versions for UNDERTALE")
set(CPACK_PACKAGE_DESCRIPTION "A launcher for UNDERTALE that never loses a save: named save \
slots with their history, and several game versions side by side. On Linux the game runs \
through Wine.")
set(CPACK_STRIP_FILES ON)
# The day this version was released, for the AppStream metainfo.
set(MARROWICK_RELEASE_DATE 2026-12-18)

if(WIN32)
  # Unzipped, the folder Marrowick is the launcher and its home.
  set_target_properties(marrowick PROPERTIES OUTPUT_NAME Marrowick)
  enable_language(RC)
  configure_file(dist/marrowick.manifest ${CMAKE_CURRENT_BINARY_DIR}/marrowick.manifest @ONLY)
  configure_file(dist/marrowick.rc.in ${CMAKE_CURRENT_BINARY_DIR}/marrowick.rc @ONLY)
  target_sources(marrowick PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/marrowick.rc)

  install(TARGETS marrowick RUNTIME DESTINATION .)
  install(DIRECTORY data/ DESTINATION .)
  install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms)
  # The window icon is an .ico; PNG is built into Qt.
  install(FILES $<TARGET_FILE:Qt6::QICOPlugin> DESTINATION imageformats)

  # The DLLs these load, found by walking their imports: Qt's, and the
  # compiler runtime's. The rest are Windows' own (KERNEL32, USER32...).
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
    OUTPUT_VARIABLE runtime_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(runtime_bin "${runtime_dll}" DIRECTORY)
  # Qt's DLLs lie beside Qt6Core.dll (Qt6_DIR may be the host's Qt).
  set(dll_dirs "$<TARGET_FILE_DIR:Qt6::Core>" "${runtime_bin}" /usr/x86_64-w64-mingw32/lib)
  install(CODE "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")
    set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES \"\${root}/Marrowick.exe\"
      MODULES \"\${root}/platforms/$<TARGET_FILE_NAME:Qt6::QWindowsIntegrationPlugin>\"
              \"\${root}/imageformats/$<TARGET_FILE_NAME:Qt6::QICOPlugin>\"
      DIRECTORIES ${dll_dirs}
      RESOLVED_DEPENDENCIES_VAR dlls
      UNRESOLVED_DEPENDENCIES_VAR windows_own)
    # Windows names ignore case and CMake asks for them in lower case: on
    # this file system Qt6Core.dll is then found only by comparing so.
    foreach(dir ${dll_dirs})
      file(GLOB found \"\${dir}/*.dll\")
      foreach(dll \${found})
        get_filename_component(name \"\${dll}\" NAME)
        string(TOLOWER \"\${name}\" lower)
        list(FIND windows_own \"\${lower}\" at)
        if(NOT at EQUAL -1)
          list(APPEND dlls \"\${dll}\")
          list(REMOVE_AT windows_own \${at})
        endif()
      endforeach()
    endforeach()
    file(INSTALL \${dlls} DESTINATION \"\${root}\")
  ")

  # Marrowick.zip holding the folder Marrowick (scripts/package-windows.sh
  # names it Marrowick-windows.zip).
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME Marrowick)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  install(TARGETS marrowick RUNTIME DESTINATION bin)
  # Copied into each player's home at start (platform/home.h); the program
  # finds them at ../share/marrowick from its own folder.
  install(DIRECTORY data/ DESTINATION share/marrowick)
  install(FILES dist/marrowick.desktop DESTINATION share/applications)
  configure_file(dist/marrowick.metainfo.xml ${CMAKE_CURRENT_BINARY_DIR}/marrowick.metainfo.xml
    @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/marrowick.metainfo.xml DESTINATION share/metainfo)
  foreach(size 16 32 48 256)
    install(FILES dist/icons/${size}x${size}.png
      DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME marrowick.png)
  endforeach()

  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION games)
  # Qt, libpng and fontconfig from what the program links; libcurl, libzip,
  # libdeflate and libasound are loaded on first use, so dpkg-shlibdeps cannot see them, nor
  # Qt's X11 platform plugin.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libzip4, libdeflate0, libasound2, qt6-qpa-plugins")
  # The game is a Windows program: RUN needs Wine (and says so without it).
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, wine64")
endif()
include(CPack)
