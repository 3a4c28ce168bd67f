#pragma once
// Prompts for window tests: answers like SilentPrompts and keeps the texts of the messages shown.

#include <string>
#include <vector>

#include "platform/Prompts.h"

namespace calvora::guitest {

class RecordingPrompts : public SilentPrompts {
  public:
    MessageAnswer message(const std::string& text, const std::string& caption,
                          MessageButtons buttons, MessageIcon icon) override {
        messages.push_back(text);
        return SilentPrompts::message(text, caption, buttons, icon);
    }
    std::vector<std::string> messages;
};

}  // namespace calvora::guitest
