# The progress-bridge benchmark starts a session against the demo's sample product-install
# library and compares with a direct libxml2 build of the same document.
add_dependencies(ProgressBridge_bench kxim_sample_pim)
target_compile_definitions(ProgressBridge_bench PRIVATE
    KXIM_SAMPLE_PIM="$<TARGET_FILE:kxim_sample_pim>")
target_include_directories(ProgressBridge_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(ProgressBridge_bench PRIVATE PkgConfig::LIBXML2)
