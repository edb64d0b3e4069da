# The layers and what each may not include. A layer is a directory of the tree; its tests/ and
# fixtures/ folders are exempt (a test may use any layer). A more specific layer (expr/functions)
# is not part of its parent's files.
set(QV_LAYERS platform utility model expr expr/functions core editors print designer driver host)
set(QV_FORBID_platform utility model expr core editors print designer driver host)
set(QV_FORBID_utility model expr core editors print designer driver host)
set(QV_FORBID_model expr core editors print designer driver host)
set(QV_FORBID_expr expr/functions core editors print designer driver host)
set(QV_FORBID_expr/functions core editors print designer driver host)
set(QV_FORBID_core editors print designer driver host)
set(QV_FORBID_editors print designer driver host)
set(QV_FORBID_print designer driver host)
set(QV_FORBID_designer print driver host)
set(QV_FORBID_driver)
set(QV_FORBID_host)

# One check per layer, run at build time whenever a file of the layer changes.
set(stamps)
foreach(layer ${QV_LAYERS})
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${layer} OR NOT QV_FORBID_${layer})
        continue()
    endif()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
        ${CMAKE_SOURCE_DIR}/${layer}/*.h ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
    list(FILTER files EXCLUDE REGEX "/(tests|fixtures)/")
    foreach(other ${QV_LAYERS})
        string(FIND "${other}" "${layer}/" inner)
        if(inner EQUAL 0)
            list(FILTER files EXCLUDE REGEX "^${other}/")
        endif()
    endforeach()
    if(NOT files)
        continue()
    endif()
    string(REPLACE "/" "_" id ${layer})
    set(stamp ${CMAKE_BINARY_DIR}/layers/${id}.ok)
    list(TRANSFORM files PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE paths)
    string(REPLACE ";" "," forbid "${QV_FORBID_${layer}}")
    string(REPLACE ";" "," list "${files}")
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_SOURCE_DIR} -DLAYER=${layer} "-DFORBID=${forbid}"
            "-DFILES=${list}" -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
        DEPENDS ${paths} ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
        COMMENT "Checking the includes of ${layer}/"
        VERBATIM)
    list(APPEND stamps ${stamp})
endforeach()
add_custom_target(qv_layers ALL DEPENDS ${stamps})
