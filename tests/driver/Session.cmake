# The scripted product-install library of the driver's suites, built as a real shared object
# named KXPIM.dylib: complete, and a second build without kxpimLaunchProduct.
foreach(variant full nolaunch)
    set(lib kxim_scripted_pim_${variant})
    add_library(${lib} SHARED ${CMAKE_CURRENT_LIST_DIR}/fixtures/ScriptedPim.cpp)
    target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR}
                                              ${CMAKE_CURRENT_LIST_DIR}/fixtures)
    target_link_libraries(${lib} PRIVATE Threads::Threads)
    # Sanitizer builds: the runtime comes from the test program that loads it.
    target_link_options(${lib} PRIVATE -Wl,--allow-shlib-undefined)
    set_target_properties(${lib} PROPERTIES
        OUTPUT_NAME KXPIM PREFIX "" SUFFIX ".dylib"
        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/driver_fixtures/${variant})
endforeach()
target_compile_definitions(kxim_scripted_pim_nolaunch PRIVATE SCRIPTED_PIM_WITHOUT_LAUNCH)

# A suite that drives sessions against the scripted library: both builds are made before it,
# and it gets their paths and the driver's fixture headers. The end-to-end suites use it too.
set(kxim_driver_tests_dir ${CMAKE_CURRENT_LIST_DIR})
function(kxim_use_scripted_pim suite)
    add_dependencies(${suite} kxim_scripted_pim_full kxim_scripted_pim_nolaunch)
    target_include_directories(${suite} PRIVATE ${kxim_driver_tests_dir}/fixtures
                                                ${kxim_driver_tests_dir})
    target_compile_definitions(${suite} PRIVATE
        SCRIPTED_PIM_FULL="$<TARGET_FILE:kxim_scripted_pim_full>"
        SCRIPTED_PIM_NOLAUNCH="$<TARGET_FILE:kxim_scripted_pim_nolaunch>")
endfunction()

file(GLOB kxim_driver_suites CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src IN LISTS kxim_driver_suites)
    get_filename_component(base ${src} NAME_WE)
    kxim_use_scripted_pim(driver_${base})
endforeach()
