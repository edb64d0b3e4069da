// A UI service for window tests: records every message box and beep, answers from a script
// (OK, or the next scripted answer), and installs itself for the test's lifetime.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/UiService.h"

struct ScriptedUi : UiService {
    std::vector<std::string> messages; // "caption: text"
    std::deque<int> answers;
    int beeps = 0;
    UiService* previous;

    ScriptedUi() { previous = setUiService(this); }
    ~ScriptedUi() override { setUiService(previous); }

    int MessageBox(const std::string& text, const std::string& caption, int, int) override {
        messages.push_back(caption + ": " + text);
        if (answers.empty())
            return idOK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Beep() override { ++beeps; }
    // The font dialog: answered by `font` when set, else cancelled.
    std::function<bool(std::string&)> font;
    bool FontDialog(std::string& fontText) override { return font ? font(fontText) : false; }
    // The picture file dialog and the input box: answered the same way.
    std::function<bool(std::string&)> picture, input;
    bool OpenPictureDialog(std::string& fileName) override { return picture ? picture(fileName) : false; }
    bool InputBox(const std::string&, const std::string&, std::string& value) override {
        return input ? input(value) : false;
    }
};
