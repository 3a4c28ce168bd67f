#pragma once
// Carries realtime notifications from the comms worker to the user-interface thread: Post queues
// the work on the receiver's thread and returns at once. Work posted after the receiver is gone
// is dropped.

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include "devices/ParameterInterface.h"

namespace calvora {

class QtUpdatePoster : public UpdatePoster {
  public:
    explicit QtUpdatePoster(QObject* receiver) : m_receiver(receiver) {}
    void Post(std::function<void()> work) override {
        QObject* receiver = m_receiver.data();
        if (!receiver) return;
        QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
    }

  private:
    QPointer<QObject> m_receiver;
};

}  // namespace calvora
