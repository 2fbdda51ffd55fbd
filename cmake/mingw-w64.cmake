# Cross-builds for 64-bit Windows with Debian's mingw-w64 compilers. The -posix
# flavour is the one with std::thread and std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_AR ${mingw_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triplet}-ranlib CACHE FILEPATH "")

# By default the compilers' own runtime goes into each program, so a test
# program runs under Wine without libgcc, libstdc++ or winpthread DLLs beside
# it. A program that loads DLLs built with this compiler (Qt) shares one
# runtime with them instead: MARROWICK_STATIC_RUNTIME=OFF, DLLs shipped beside.
option(MARROWICK_STATIC_RUNTIME "Link the compiler runtime into each program" ON)
if(MARROWICK_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
endif()

# Libraries and headers for Windows come from the mingw sysroot and from the
# prefixes named in CMAKE_PREFIX_PATH / CMAKE_FIND_ROOT_PATH; programs run here.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config looks only at Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/${mingw_triplet}/lib/pkgconfig")
