// Widget tests share one application, made before the first test and destroyed after the last.
#pragma once

#include "platform/tests/TestApplication.h"

#include <QApplication>

using WidgetTestEnvironment = TestApplicationEnvironment<QApplication>;

inline ::testing::Environment* const kWidgetTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new WidgetTestEnvironment);
