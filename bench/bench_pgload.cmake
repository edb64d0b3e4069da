# The sized select is built by the row source's own code, compiled in (the library keeps it hidden).
find_package(PostgreSQL REQUIRED)
target_sources(${name} PRIVATE ${QV_SIZED_SELECT_SOURCES})
# And the statements of the server's analysis of a text.
target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/platform/qt/sql/PgResolved.cpp)
target_link_libraries(${name} PRIVATE qvplatform_qt qvplatform Qt6::Core Qt6::Sql PostgreSQL::PostgreSQL)
