#pragma once
// Brings the engine's observer messages to the GUI thread, in the order each
// sender sent them.
//
// Which messages wait for their handler. The engine sends on its own threads
// and some messages announce a change the sender is about to make to data the
// GUI reads: 1126 (post-scan processing begins: the browser must stop its
// previews before the processor rebuilds the trees), 1128 (the browser switches
// to its result layout before more partitions arrive), 1229 (a partition was
// added: the page must have read the new slot before the next one is added)
// and 1226 (deep-scan results complete). For these the sending worker blocks
// until the GUI thread has run the handler (a blocking queued call). Every
// other message is queued and the sender goes on at once.
//
// Why this cannot deadlock: a blocked sender waits only for the GUI thread's
// event loop, and the GUI thread never waits for a worker: it waits for jobs
// in modal dialogs, local event loops and timers, all of which keep serving
// the queue. A message sent on the GUI thread itself is handled directly (a
// blocking hop to the own thread would wait forever). Both kinds go through
// the one event queue of the receiver's thread, so a sender's messages keep
// their order whichever kind they are.
#include <QObject>
#include <cstdint>
#include <functional>

#include "app/observer.h"

namespace kestrel::ui {

// True for the messages the sender must not outrun.
bool MustHandleBeforeSenderContinues(uint32_t code);

class CObserverAdapter final : public QObject, public kestrel::IObserver {
    Q_OBJECT
public:
    using Handler = std::function<void(uint32_t code, uint64_t wParam, int64_t lParam)>;

    // handler runs on the thread of this object (the GUI thread).
    explicit CObserverAdapter(Handler handler, QObject* parent = nullptr);

    void OnMessage(uint32_t code, uint64_t wParam, int64_t lParam) override;

Q_SIGNALS:
    void messageArrived(uint32_t code, quint64 wParam, qint64 lParam);

private:
    void Deliver(uint32_t code, uint64_t wParam, int64_t lParam);
    Handler handler_;
};

}  // namespace kestrel::ui
