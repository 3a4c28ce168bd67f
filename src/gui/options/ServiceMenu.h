#pragma once
// The hidden service menu behind Alt+Shift+F12: every third press asks for the service password,
// and the right one opens the service functions. The password is the "ServicePassword" setting,
// an Argon2id string; without one the menu stays closed.

#include <array>

#include "gui/options/ServiceMenuDialog.h"

namespace calvora {

class CORVFrameWindow;
class Clock;

class ServiceMenu {
  public:
    static constexpr int kPresses = 3;

    explicit ServiceMenu(CORVFrameWindow& window, Clock* clock = nullptr);

    // One press of the key combination.
    void Run();
    // Presses left before the password is asked.
    int Remaining() const { return m_counter; }
    // Which functions exist here (the others stay disabled in the list).
    std::array<bool, ServiceMenuDialog::kFunctions> Available() const;

  private:
    bool PasswordAccepted();
    void DisablePin();

    CORVFrameWindow& m_window;
    Clock& m_clock;
    int m_counter = kPresses;
};

}  // namespace calvora
