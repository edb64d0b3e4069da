add_dependencies(${name} QuilvaneI)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(${name} PRIVATE QV_DRIVER_LIBRARY="$<TARGET_FILE:QuilvaneI>")
target_link_libraries(${name} PRIVATE qvhost qvplatform_qt qvplatform cindral Qt6::Widgets Qt6::Sql)
