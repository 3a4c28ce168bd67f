/*
 * Gives SilentPrompts its fixed message answers.
 */
#include "platform/Prompts.h"

namespace calvora {

MessageAnswer SilentPrompts::message(const std::string&, const std::string&, MessageButtons buttons,
                                     MessageIcon) {
    // Picks the answer that takes no action: Ok when that is the only button, otherwise No or
    // Cancel; an unlisted value falls through to Cancel.
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
        case MessageButtons::YesNoDefaultNo:
            return MessageAnswer::No;
        case MessageButtons::OkCancel:
        case MessageButtons::RetryCancel:
            return MessageAnswer::Cancel;
    }
    return MessageAnswer::Cancel;
}

}  // namespace calvora
