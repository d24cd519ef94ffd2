# The write-path benchmark compares against spdlog's file sink.
find_package(spdlog REQUIRED)
target_link_libraries(LogWritePath_bench PRIVATE spdlog::spdlog)
target_include_directories(LogWritePath_bench PRIVATE ${PROJECT_SOURCE_DIR})
