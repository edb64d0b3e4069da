// Test programs share one Qt application, made before the first test and destroyed after the
// last, so that Qt and fontconfig tear down while the process is still whole. App is
// QGuiApplication for programs that paint or measure text, QApplication for widget tests.
#pragma once

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

template <class App> class TestApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance())
            return;
        static int argc = 1;
        static char name[] = "quilvane-test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<App>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<App> app_;
};
