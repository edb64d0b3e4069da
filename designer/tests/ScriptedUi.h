// A UI service for the designer's tests: input boxes answered from a script, message boxes
// answered with a set answer and kept, beeps counted.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/UiService.h"

namespace qvtest {

class ScriptedUi : public UiService {
public:
    struct Box {
        std::string Text, Caption;
        int Buttons, Icon;
    };
    struct Prompt {
        std::string Caption, Prompt, Offered;
    };

    ScriptedUi() { previous_ = setUiService(this); }
    ~ScriptedUi() override { setUiService(previous_); }

    int MessageBox(const std::string& text, const std::string& caption, int buttons, int icon) override {
        boxes.push_back({text, caption, buttons, icon});
        return answer;
    }
    // Each prompt takes the next scripted answer; none (or an empty optional) cancels.
    bool InputBox(const std::string& caption, const std::string& prompt, std::string& value) override {
        prompts.push_back({caption, prompt, value});
        if (inputs.empty())
            return false;
        std::optional<std::string> next = inputs.front();
        inputs.pop_front();
        if (!next)
            return false;
        value = *next;
        return true;
    }
    void Beep() override { ++beeps; }

    int answer = idOK;
    std::deque<std::optional<std::string>> inputs;
    std::vector<Box> boxes;
    std::vector<Prompt> prompts;
    int beeps = 0;

private:
    UiService* previous_;
};

} // namespace qvtest
