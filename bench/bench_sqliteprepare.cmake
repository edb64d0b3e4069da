find_package(SQLite3 REQUIRED)
target_link_libraries(${name} PRIVATE qvplatform_qt qvplatform SQLite::SQLite3 Qt6::Core Qt6::Sql)
