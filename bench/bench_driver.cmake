add_dependencies(${name} QuilvaneI)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(${name} PRIVATE QV_DRIVER_LIBRARY="$<TARGET_FILE:QuilvaneI>")
target_link_libraries(${name} PRIVATE qvplatform_qt qvplatform cindral Qt6::Core Qt6::Sql ${CMAKE_DL_LIBS})
