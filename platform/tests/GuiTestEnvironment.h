// Test programs that paint or measure text share one GUI application, made before the first
// test and destroyed after the last, so that Qt and fontconfig tear down while the process is
// still whole. Include it from any test file of a program; it registers itself once.
#pragma once

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

class GuiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance())
            return;
        static int argc = 1;
        static char name[] = "quilvane-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QGuiApplication> app_;
};

inline ::testing::Environment* const kGuiTestEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment);
