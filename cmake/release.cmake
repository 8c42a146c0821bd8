# Flags of the release programs, loaded after project() through
# CMAKE_PROJECT_INCLUDE by the presets "release-linux" and "release-windows"
# (scripts/release.sh); the normal build never reads this file.
#
# - small: optimised for size, every function and object in a section of its
#   own so that the linker drops what nothing uses; no run-time type
#   information (nothing asks for it; thrown types keep theirs);
# - alone: linked statically (on Windows only the system's own DLLs remain),
#   and stripped;
# - reproducible: no source or build path in the output (the source tree and
#   the build tree are mapped to fixed names), no build id and no link time
#   stamp; the compiler takes its date from SOURCE_DATE_EPOCH, which the
#   release sets from the commit.
add_compile_options(-Os -ffunction-sections -fdata-sections -fno-rtti
                    -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
add_link_options(-static -s -Wl,--gc-sections)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
else()
  # No build id, and no page padding between the code and data segments.
  add_link_options(-Wl,--build-id=none -Wl,-z,noseparate-code)
endif()
