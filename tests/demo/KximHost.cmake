# The demo's suite runs the real kxim-host against the sample product-install library.
if(TARGET kxim-host AND TARGET demo_KximHost_test)
    add_dependencies(demo_KximHost_test kxim-host kxim_sample_pim KXIM)
    # forkpty, for the case that runs the host on a terminal.
    target_link_libraries(demo_KximHost_test PRIVATE util)
    target_compile_definitions(demo_KximHost_test PRIVATE
        KXIM_HOST_PROGRAM="$<TARGET_FILE:kxim-host>"
        KXIM_SAMPLE_PIM="$<TARGET_FILE:kxim_sample_pim>"
        KXIM_MODULE_FILE="$<TARGET_FILE:KXIM>"
        KXIM_DEMO_DRIVER_XML="${PROJECT_SOURCE_DIR}/demo/sample-driver.xml")
endif()
