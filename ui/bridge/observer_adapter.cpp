/*
 * Routes each engine message to the handler and then to the messageArrived signal on the adapter's
 * own thread. A message from that thread is delivered directly. From any other thread it goes
 * through a queued call, which blocks the sender only for the codes
 * MustHandleBeforeSenderContinues lists.
 */
#include "ui/bridge/observer_adapter.h"

#include <QMetaObject>
#include <QThread>

namespace kestrel::ui {

// Four codes wait for their handler; every other code, including an unknown one, returns false and
// is queued without waiting.
bool MustHandleBeforeSenderContinues(uint32_t code) {
    switch (code) {
    case kestrel::kMsgPostScanBegin:
    case kestrel::kMsgFirstPartitionNoFound:
    case kestrel::kMsgPartitionAdded:
    case kestrel::kMsgDeepScanComplete:
        return true;
    default:
        return false;
    }
}

CObserverAdapter::CObserverAdapter(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void CObserverAdapter::Deliver(uint32_t code, uint64_t wParam, int64_t lParam) {
    // The handler runs before the signal, so a connected slot sees the state the handler left; an
    // empty handler is skipped.
    if (handler_) handler_(code, wParam, lParam);
    Q_EMIT messageArrived(code, quint64(wParam), qint64(lParam));
}

void CObserverAdapter::OnMessage(uint32_t code, uint64_t wParam, int64_t lParam) {
    if (QThread::currentThread() == thread()) {
        Deliver(code, wParam, lParam);
        return;
    }
    // The arguments are values and travel by copy: nothing points into the
    // sender's memory once it goes on.
    const auto call = [this, code, wParam, lParam] { Deliver(code, wParam, lParam); };
    QMetaObject::invokeMethod(this, call,
                              MustHandleBeforeSenderContinues(code) ? Qt::BlockingQueuedConnection
                                                                    : Qt::QueuedConnection);
}

}  // namespace kestrel::ui
