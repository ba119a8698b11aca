# kalmar1_add_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One test executable per area, linked with GoogleTest; every TEST becomes a CTest test.
include(GoogleTest)
find_package(GTest REQUIRED)

function(kalmar1_add_test)
    cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
    target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${T_NAME} PRIVATE
        KALMAR1_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KALMAR1_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
