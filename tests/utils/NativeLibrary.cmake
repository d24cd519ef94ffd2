add_library(kxim_fixture_plain SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/plain_library.c)
add_library(kxim_fixture_unresolved SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/unresolved_library.c)
foreach(lib kxim_fixture_plain kxim_fixture_unresolved)
    set_target_properties(${lib} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fixtures)
endforeach()
# Sanitizer builds must not insist on the runtime in a library that is only dlopen'ed.
target_link_options(kxim_fixture_unresolved PRIVATE -Wl,--allow-shlib-undefined)
add_dependencies(utils_NativeLibrary_test kxim_fixture_plain kxim_fixture_unresolved)
target_compile_definitions(utils_NativeLibrary_test PRIVATE
    PLAIN_LIBRARY="$<TARGET_FILE:kxim_fixture_plain>"
    UNRESOLVED_LIBRARY="$<TARGET_FILE:kxim_fixture_unresolved>")
