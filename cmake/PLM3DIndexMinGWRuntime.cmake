# The DLLs a MinGW build needs at run time besides its own: the compiler's
# runtime (libstdc++, libgcc, winpthreads) and libxml2. Windows finds a DLL
# beside the program that loads it, so they are copied into the folder where
# the programs and the libraries are built, and installed beside them.
set(plm3d_runtime_dlls)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${found}")
    # winpthreads sits in the target's library folder, which the compiler
    # does not search for DLLs.
    find_file(found_${dll} ${dll} PATHS /usr/${PLM3D_MINGW_TRIPLE}/lib NO_DEFAULT_PATH)
    set(found "${found_${dll}}")
  endif()
  if(NOT EXISTS "${found}")
    message(FATAL_ERROR "MinGW runtime ${dll} not found")
  endif()
  list(APPEND plm3d_runtime_dlls "${found}")
endforeach()

# libxml2's DLL sits in the bin folder beside its import library's lib.
set(xml2_import "${LIBXML2_LIBRARY}")
get_filename_component(xml2_prefix "${xml2_import}" DIRECTORY)
find_file(PLM3D_LIBXML2_DLL NAMES libxml2.dll libxml2-2.dll
  PATHS "${xml2_prefix}/../bin" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PLM3D_LIBXML2_DLL)
  message(FATAL_ERROR "libxml2's DLL not found beside ${xml2_import}")
endif()
list(APPEND plm3d_runtime_dlls "${PLM3D_LIBXML2_DLL}")

file(COPY ${plm3d_runtime_dlls} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
if(PLM3D_INSTALL)
  install(FILES ${plm3d_runtime_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
endif()
