# The layers, checked on every test run: a source file may include only from its own folder and
# from the layers below it, and only platform/ may include platform/linux/ (its own tests too).
# Run as: cmake -DSOURCE_DIR=<project> -P CheckLayers.cmake

set(allowed_platform platform platform/linux)
set(allowed_protocol protocol)
set(allowed_ecrlink ecrlink protocol platform)
set(allowed_conversion conversion protocol platform)
set(allowed_invoice invoice conversion protocol platform)
set(allowed_dump dump ecrlink conversion protocol platform)
set(allowed_payment payment ecrlink protocol platform)
set(allowed_app app ecrlink conversion invoice dump payment protocol platform)
set(allowed_app/gui app/gui app ecrlink conversion invoice dump payment protocol platform)
set(allowed_tools/sim tools/sim protocol platform)
set(allowed_tools/paysim tools/paysim platform)
set(allowed_tools/submit tools/submit platform)

set(layers platform protocol ecrlink conversion invoice dump payment app app/gui tools/sim tools/paysim
    tools/submit)
set(faults "")
foreach(layer ${layers})
    file(GLOB sources ${SOURCE_DIR}/${layer}/*.cpp ${SOURCE_DIR}/${layer}/*.h
         ${SOURCE_DIR}/${layer}/linux/*.cpp ${SOURCE_DIR}/${layer}/linux/*.h)
    # main.cpp is the executable itself, above every layer.
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    foreach(source ${sources})
        file(STRINGS ${source} includes REGEX "^#include \"[a-z/]+/[A-Za-z0-9_]+\\.h\"")
        foreach(line ${includes})
            string(REGEX REPLACE "^#include \"(.+)/[A-Za-z0-9_]+\\.h\".*" "\\1" folder "${line}")
            list(FIND allowed_${layer} ${folder} at)
            if(at EQUAL -1)
                file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
                string(APPEND faults "  ${name}: ${line}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

# platform/linux/ from anywhere but platform/ and the platform tests.
file(GLOB_RECURSE all ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h)
foreach(source ${all})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
    if(name MATCHES "^(platform/|tests/(unit|integration)/platform/|build)")
        continue()
    endif()
    file(STRINGS ${source} linux REGEX "^#include \"platform/linux/")
    if(linux)
        string(APPEND faults "  ${name}: ${linux}\n")
    endif()
endforeach()

if(faults)
    message(FATAL_ERROR "Includes against the layers:\n${faults}")
endif()
message(STATUS "layers: every include points downwards")
