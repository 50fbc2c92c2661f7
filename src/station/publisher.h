#pragma once

// The publisher: every document of the race goes to the live-results service
// through here. It turns a written document into a letter for the outbox and
// hands it to the courier, which delivers it on a thread of its own (courier.h); the
// outcome of every exchange shows in the web status (the caption of the
// latest exchange, "OK" in green or "<code> <reason>" in red), and the
// operator is told in Czech why a document did not arrive.

#include "publish/endpoint.h"
#include "publish/request.h"
#include "publish/writer.h"
#include "station/courier.h"
#include "station/engineoptions.h"
#include "station/types.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <string>

namespace station {

class Publisher : public QObject {
    Q_OBJECT
public:
    // Starts the courier's thread and has it read the outbox a former run left.
    explicit Publisher(const EngineOptions& options, QObject* parent = nullptr);
    ~Publisher() override;
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // The entries the operator saved: documents waiting from a former run go
    // out with them, and documents refused for the former ones go again.
    void SetAccount(const Account& account);

    // A written document for `endpoint`, bound to the account's service and
    // user ID (it goes there and nowhere else); the courier puts the password in
    // when it sends. True when it was taken for delivery; false with a blank
    // password (nothing is sent then, and the status stays as it is).
    // `finishArrived` is, for a "result" document, when its finish line
    // arrived (steady clock, ms).
    // The document is taken over: a result list is over a hundred kilobytes.
    bool Send(const Account& account, publish::WireDocument document, publish::Endpoint endpoint,
              std::int64_t finishArrived = 0);

    // Ends the exchange in progress and every later one at once: the station
    // is closing (what waits stays in the outbox file). Safe from any thread.
    void Cancel() {
        cancel_ = true;
        courier_->Stop();
    }

    // The courier, whose signals tell how the deliveries go (it lives on
    // its own thread: connect to it, call nothing on it).
    Courier& Deliveries() { return *courier_; }

private:
    const Clock& clock_;
    std::atomic<bool> cancel_{false};
    QThread thread_;
    Courier* courier_ = nullptr;
};

} // namespace station
