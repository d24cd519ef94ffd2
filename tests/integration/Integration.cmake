# The end-to-end suites drive whole sessions against the driver's scripted product-install
# library, so they share its fixtures (tests/driver/Session.cmake, included before this file).
file(GLOB kxim_integration_suites CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_LIST_DIR}
    ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(src IN LISTS kxim_integration_suites)
    get_filename_component(base ${src} NAME_WE)
    kxim_use_scripted_pim(integration_${base})
endforeach()
