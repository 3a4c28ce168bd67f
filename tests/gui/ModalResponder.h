#pragma once
// Answers the modal dialogs a command opens: every few milliseconds the active modal widget is
// offered to the handlers in order; the first that matches acts on it (after the poll returns,
// so an action may open a further modal dialog of its own).

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <vector>

namespace calvora::guitest {

class ModalResponder {
  public:
    using Handler = std::function<bool(QWidget*)>;  // true: it took the widget

    ModalResponder() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    // A handler for dialogs of one class.
    template <typename T>
    void On(std::function<void(T*)> act) {
        m_handlers.push_back([act](QWidget* w) {
            T* typed = qobject_cast<T*>(w);
            if (!typed) return false;
            QTimer::singleShot(0, typed, [typed, act] { act(typed); });
            return true;
        });
    }

    // Every message box: its text is kept and its first (default) button clicked, or the
    // button given.
    void RecordMessages(QMessageBox::StandardButton answer = QMessageBox::NoButton) {
        On<QMessageBox>([this, answer](QMessageBox* box) {
            messages << box->text();
            QAbstractButton* button = answer != QMessageBox::NoButton
                                          ? box->button(answer)
                                          : static_cast<QAbstractButton*>(box->defaultButton());
            if (!button && !box->buttons().isEmpty()) button = box->buttons().first();
            if (button) button->click();
        });
    }

    QStringList messages;

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == m_last) return;
        for (const Handler& h : m_handlers) {
            if (h(modal)) {
                m_last = modal;
                return;
            }
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    std::vector<Handler> m_handlers;
};

}  // namespace calvora::guitest
