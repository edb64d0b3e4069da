target_link_libraries(${name} PRIVATE qvplatform_qt qvplatform Qt6::Core Qt6::Sql)
