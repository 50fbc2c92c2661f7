/*
 * Passes documents and account changes to a courier that lives on its own thread. Each call is
 * queued to that thread's event loop, so the caller does not wait for the courier; only
 * destruction blocks.
 */
#include "station/publisher.h"

#include <QDebug>
#include <QMetaObject>

using namespace Qt::StringLiterals;

namespace station {

Publisher::Publisher(const EngineOptions& options, QObject* parent)
    : QObject(parent), clock_(options.clock != nullptr ? *options.clock : SystemClock()),
      courier_(new Courier(options, &cancel_)) {
    thread_.setObjectName(u"courier"_s);
    // A QObject with a parent cannot change threads, so the courier has none and the destructor
    // deletes it.
    courier_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(courier_, [courier = courier_] { courier->Load(); });
}

Publisher::~Publisher() {
    Cancel();
    // Ended on its own thread, whose timers it stops; it writes what waits
    // to the outbox file on the way.
    QMetaObject::invokeMethod(
        courier_, [courier = courier_] { delete courier; }, Qt::BlockingQueuedConnection);
    // The loop may end only now, because the blocking call above needs it running.
    thread_.quit();
    thread_.wait();
}

void Publisher::SetAccount(const Account& account) {
    QMetaObject::invokeMethod(courier_, [courier = courier_, account] { courier->SetAccount(account); });
}

bool Publisher::Send(const Account& account, publish::WireDocument document, publish::Endpoint endpoint,
                     std::int64_t finishArrived) {
    if (publish::IsBlankPassword(account.password)) {
        return false;
    }
    Letter letter;
    letter.endpoint = endpoint;
    letter.document = std::move(document);
    letter.target = account.Where();
    // Both clocks are read before queuing, so time spent in the queue counts towards the letter's
    // age.
    letter.madeMs = clock_.WallMs();
    letter.madeAt = clock_.SteadyMs();
    letter.finishArrived = finishArrived;
    QMetaObject::invokeMethod(courier_, [courier = courier_, letter = std::move(letter), account]() mutable {
        courier->Take(std::move(letter), account);
    });
    return true;
}

} // namespace station
