#pragma once

// The publisher: every document of the race goes to the live-results service
// through here. It makes the request, shows the outcome in the web status
// (the caption of the latest exchange, "OK" in green or "<code> <reason>" in
// red) and tells the operator in Czech why a document did not arrive.

#include "publish/request.h"
#include "station/engineoptions.h"
#include "station/types.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <nlohmann/json.hpp>
#include <string>

namespace station {

// Where and as whom the documents go.
struct Account {
    std::string url;      // the server's base URL, ending with "/"
    std::string user;     // the user ID
    std::string password; // the password in plain form; nothing is sent while it is blank
};

// The operator's words for why an exchange failed ("server nenalezen",
// "spojení odmítnuto", "certifikát serveru neplatný", "vypršel čas", ...) or,
// for an answer that is not a success, for what the service said.
QString OperatorReason(const publish::Outcome& outcome);

class Publisher : public QObject {
    Q_OBJECT
public:
    explicit Publisher(const EngineOptions& options, QObject* parent = nullptr);

    // A document of the array kind: the envelope first, then the rows.
    publish::Outcome SendArrayRequest(const Account& account, const nlohmann::ordered_json& document,
                                      const std::string& endpoint);
    // The same for a document already in its wire form.
    publish::Outcome SendArrayRequest(const Account& account, const std::string& wire,
                                      const std::string& endpoint);
    // Ends the exchange in progress and every later one at once: the station
    // is closing. Safe from any thread.
    void Cancel() { cancel_ = true; }

    // A document of the object kind ("online", "delete").
    publish::Outcome SendObjRequest(const Account& account, const nlohmann::ordered_json& object,
                                    const std::string& endpoint);

Q_SIGNALS:
    void statusChanged(StatusLabel label, const QString& text, Tone tone);
    void problemReported(const QString& text);
    // One publication was judged: its endpoint and the web status caption.
    void published(const QString& endpoint, const QString& caption);

private:
    // Shows the outcome of a request in the web status and reports a failure.
    publish::Outcome Judged(publish::Outcome outcome, const std::string& endpoint);

    std::atomic<bool> cancel_{false};
    publish::TransportOptions transport_;
};

} // namespace station
