find_package(SQLite3 REQUIRED)
target_link_libraries(${name} PRIVATE qvcore_design qvplatform_qt SQLite::SQLite3 Qt6::Core Qt6::Sql)
