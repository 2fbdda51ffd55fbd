# The Windows build of the core (MARROWICK_CORE_ONLY with cmake/mingw-w64.cmake):
# what it leaves out, in one place. Included after src/ is read.

# Core files left out of the Windows build until platform/ has its Windows
# side: the Linux implementations, the files that still make Linux system
# calls of their own, and those that build but call into platform/. Empty this
# list as they come.
set(marrowick_windows_pending_sources)

# Core test files (under tests/) that wait for those files or for test support
# that does not build for Windows yet. Empty: every core test file builds for
# Windows but those below, and those that start or kill the stand-in game.
set(marrowick_windows_pending_tests)

# The test support the Windows test program builds, and what of it waits too.
set(marrowick_windows_test_support support/core_test_main.cpp support/temp_home.cpp
  support/tree_snapshot.cpp support/file_facts.cpp)
set(marrowick_windows_pending_support)

# Inside the files that build for Windows, the cases that stay Linux-only sit
# in #ifndef _WIN32, each saying why:
# - symbolic links: Wine 8 cannot make them (CreateSymbolicLinkW does nothing,
#   and a junction is refused), and mingw's std::filesystem has none;
# - FIFOs: Windows has none;
# - permission bits, the execute bit and the umask: a Windows file keeps only
#   its read-only attribute, which the tests do check, and a folder nothing;
# - a full disk: a tmpfs mounted for the test.

# Core test files that cannot exist on Windows, and why.
set(marrowick_linux_only_tests
  # A tmpfs mounted as a full disk.
  slots/full_disk_test.cpp gameversions/full_disk_test.cpp
  # A child killed with SIGKILL part-way through a file operation.
  slots/crash_test.cpp slots/history_crash_test.cpp slots/share_crash_test.cpp
  gameversions/unpack_kill_test.cpp
  # libzip looked for on the library path the first time an archive is read:
  # the Windows build links it in.
  gameversions/unpack_without_libzip_test.cpp
  # Where Wine keeps the live save folder: only Linux runs the game through Wine.
  platform/wine_test.cpp
  # The chain of calls comes from libbacktrace, which reads ELF programs only.
  platform/call_chain_test.cpp
  # Sound through ALSA into a file.
  platform/sound_test.cpp
  # Local HTTPS servers: cpp-httplib over OpenSSL and POSIX sockets, certificates
  # made by the openssl tool.
  platform/https_test.cpp launcher/webhook_test.cpp)

foreach(target marrowick_base marrowick_platform marrowick_launcher marrowick_slots
        marrowick_gameversions marrowick_online)
  get_target_property(sources ${target} SOURCES)
  list(REMOVE_ITEM sources ${marrowick_windows_pending_sources})
  if(NOT sources)
    # A layer with nothing left still links as an empty library.
    set(empty ${CMAKE_BINARY_DIR}/generated/${target}_empty.cpp)
    file(WRITE ${empty} "// Nothing of this layer builds for Windows yet.\n")
    set(sources ${empty})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
endforeach()

# On Windows libcurl is linked in (static, over Schannel, from
# scripts/build-windows-deps.sh): the load-on-first-use of Linux saves start-up
# time spent on OpenSSL and its kin, which Windows does not load.
target_link_libraries(marrowick_platform PRIVATE CURL::libcurl)
