# Every public header compiles on its own, and all headers of utils/, logging/ and driver/
# compile together in one translation unit. The check is a build: a header that does not
# stand alone breaks it.
set(kxim_header_dir ${CMAKE_CURRENT_BINARY_DIR}/header_check)
file(GLOB kxim_public_headers CONFIGURE_DEPENDS
    RELATIVE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/utils/*.h ${PROJECT_SOURCE_DIR}/logging/*.h ${PROJECT_SOURCE_DIR}/driver/*.h)
set(kxim_header_sources)
set(kxim_all_headers_text "")
foreach(h IN LISTS kxim_public_headers)
    string(MAKE_C_IDENTIFIER ${h} id)
    set(tu ${kxim_header_dir}/alone_${id}.cpp)
    file(CONFIGURE OUTPUT ${tu} CONTENT "#include \"${h}\"\n")
    list(APPEND kxim_header_sources ${tu})
    string(APPEND kxim_all_headers_text "#include \"${h}\"\n")
endforeach()
file(CONFIGURE OUTPUT ${kxim_header_dir}/all_headers.cpp CONTENT "${kxim_all_headers_text}")
list(APPEND kxim_header_sources ${kxim_header_dir}/all_headers.cpp)
add_library(kxim_header_check OBJECT ${kxim_header_sources})
target_include_directories(kxim_header_check PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(kxim_header_check PRIVATE PkgConfig::LIBXML2 PkgConfig::PLIST)
# The suite depends on the check, so building the tests builds it.
add_dependencies(kxim_testsupport kxim_header_check)
