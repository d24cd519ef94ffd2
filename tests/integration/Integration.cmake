# The end-to-end suites drive whole sessions against the driver's scripted product-install
# library, so they share its fixtures (tests/driver/DriverFixture.h, fixtures/ScriptedPim).
file(GLOB kxim_integration_suites CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src IN LISTS kxim_integration_suites)
    get_filename_component(base ${src} NAME_WE)
    set(suite integration_${base})
    add_dependencies(${suite} kxim_scripted_pim_full kxim_scripted_pim_nolaunch)
    target_include_directories(${suite} PRIVATE ${PROJECT_SOURCE_DIR}/tests/driver/fixtures
                                                ${PROJECT_SOURCE_DIR}/tests/driver)
    target_compile_definitions(${suite} PRIVATE
        SCRIPTED_PIM_FULL="$<TARGET_FILE:kxim_scripted_pim_full>"
        SCRIPTED_PIM_NOLAUNCH="$<TARGET_FILE:kxim_scripted_pim_nolaunch>")
endforeach()
