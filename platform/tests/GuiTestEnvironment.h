// Test programs that paint or measure text share one GUI application. Include it from any test
// file of a program; it registers itself once.
#pragma once

#include "platform/tests/TestApplication.h"

#include <QGuiApplication>

using GuiTestEnvironment = TestApplicationEnvironment<QGuiApplication>;

inline ::testing::Environment* const kGuiTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment);
