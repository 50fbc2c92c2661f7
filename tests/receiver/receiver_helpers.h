#pragma once

// A small race as the station publishes it: every document made by the
// station's own builders, so that the receiver is shown exactly what the
// station sends.

#include "publish/request.h"
#include "receiver/server.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace receivertest {

using Json = nlohmann::ordered_json;

inline constexpr const char* kPassword = "heslo";
inline constexpr const char* kCodex = "1207";

// One station document and where it goes.
struct Publication {
    std::string endpoint;
    Json document;
};

// The text of one row as the timing database hands it over: a JSON array of
// strings without blanks.
std::string RowText(const std::vector<std::string>& values);

Json SyncDocument(const std::string& password = kPassword);
// Heat 1 and heat 2 start lists of the race.
Json StartListDocument(const std::string& password = kPassword);
// A change seen while every start list is empty: the envelope alone.
Json EmptyStartListDocument();
Json CourseDocument(const std::string& password = kPassword);
// Ten finish rows: one finisher, one template row, eight placeholder rows.
Json FinishDocument(const std::string& password = kPassword);
// Twenty rows: two categories of data rows, each filled up to ten with
// placeholder rows.
Json ResultDocument(const std::string& password = kPassword);
Json MessageDocument(const std::string& text, const std::string& password = kPassword);
Json OnlineDocument(const std::string& title1, const std::string& title2, int heat,
                    const std::string& password = kPassword);
Json DeleteDocument(const std::string& password = kPassword);

// The data rows of ResultDocument, and its names.
inline constexpr std::size_t kResultDataRows = 7;
inline constexpr const char* kCourseName = "Veselý Tomáš";
inline constexpr const char* kFinishName = "Horák Matěj";
inline constexpr const char* kStartListName = "Nováková Tereza";
// A name that would be markup if a page inserted it as HTML.
inline constexpr const char* kMarkupName = "<img src=x onerror=\"document.title='hacked'\">Kučera";

// Posts a document to the receiver as the station does.
publish::Outcome Post(const receiver::Receiver& server, const std::string& user, const std::string& endpoint,
                      const Json& document, const std::string& password = kPassword);

// A good document of every endpoint, in the order a race publishes them.
std::vector<Publication> WholeRace();

} // namespace receivertest
