# The suite makes its own gzip, zlib and raw deflate streams with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(utils_StringUtils_gunzip_test PRIVATE ZLIB::ZLIB)
