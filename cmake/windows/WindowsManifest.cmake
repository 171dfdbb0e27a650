# Each Windows program carries an application manifest asking to run with
# the rights of the user who starts it (asInvoker). Without one, Windows
# Vista and later take an old 32-bit console program for a setup program
# of the past and redirect its writes under Program Files to the user's
# VirtualStore: the bulletin the board shows would never change. The
# manifest is kept to what Windows XP SP3 reads: UTF-8 without a byte order
# mark, the program's identity with a four-part version and its processor,
# and the trust section in the asm.v3 namespace, which XP passes over.
enable_language(RC)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(talvek_manifest_architecture x86)
else()
  set(talvek_manifest_architecture amd64)
endif()
# Four numbers: version 1.00 is 1.0.0.0.
math(EXPR talvek_manifest_major "${PROJECT_VERSION_MAJOR} + 0")
math(EXPR talvek_manifest_minor "${PROJECT_VERSION_MINOR} + 0")
set(talvek_manifest_version "${talvek_manifest_major}.${talvek_manifest_minor}.0.0")

# talvek_add_manifest(TARGET NAME): the manifest as the program's resource 1
# of type 24 (RT_MANIFEST), the one Windows reads for a program.
function(talvek_add_manifest target name)
  set(talvek_manifest_program ${name})
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows/program.manifest.in ${manifest} @ONLY)
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc)
  file(WRITE ${resource} "1 24 \"${manifest}\"\n")
  target_sources(${target} PRIVATE ${resource})
  set_source_files_properties(${resource} PROPERTIES OBJECT_DEPENDS ${manifest})
endfunction()
