add_dependencies(${name} QuilvaneI qvdesign qvprint)
target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(${name} PRIVATE QV_DRIVER_LIBRARY="$<TARGET_FILE:QuilvaneI>"
    QV_CLASSES_FILE="${CMAKE_BINARY_DIR}/lib/quilvane-classes.ini")
target_link_libraries(${name} PRIVATE qvhost qvcontrols qvplatform_qt qvplatform cindral Qt6::Widgets Qt6::Sql)
# The catalogue's steps on PostgreSQL: the benchmark's own server, its databases made through libpq.
find_package(PostgreSQL REQUIRED)
target_link_libraries(${name} PRIVATE PostgreSQL::PostgreSQL)
