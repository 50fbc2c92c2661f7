#include "receiver_helpers.h"

#include "publish/documents.h"
#include "publish/request.h"
#include "testmain.h"
#include "text/fields.h"

#include <stdexcept>

// The request layer's global set-up is not thread-safe: it runs once, before
// the receiver's threads and the tests' posts use the layer.
ORVANA_TEST_SETUP(publish::GlobalInit)

namespace receivertest {

namespace {

const std::string kN(text::kPlaceholder);

std::vector<std::string> Placeholders(std::size_t count) {
    return std::vector<std::string>(count, kN);
}

template <typename T> T Required(std::optional<T> value) {
    if (!value) {
        throw std::logic_error("the race document could not be built");
    }
    return std::move(*value);
}

} // namespace

std::string RowText(const std::vector<std::string>& values) {
    return Json(values).dump();
}

Json SyncDocument(const std::string& password) {
    return Required(publish::SyncDocument(password, kCodex, "SYNC;5"));
}

Json StartListDocument(const std::string& password) {
    const std::vector<std::string> heat1 = {
        RowText({"1", "1", kStartListName, "Žákyně", "CZE/SK Špindl", "CZE", "SK Špindl"}),
        RowText({"2", "2", "Dvořáková Anna", "Žákyně", kN, kN, kN}),
        RowText({"3", "12", kFinishName, "Žáci", "CZE", "CZE", kN}),
    };
    const std::vector<std::string> heat2 = {
        RowText({"1", "12", kFinishName, "Žáci", "CZE", "CZE", kN}),
        RowText({"2", "1", kStartListName, "Žákyně", "CZE/SK Špindl", "CZE", "SK Špindl"}),
    };
    return publish::StartListDocument(password, kCodex, {{"1", heat1}, {"2", heat2}});
}

Json EmptyStartListDocument() {
    return publish::StartListDocument(kPassword, kCodex, {{"1", {}}});
}

Json CourseDocument(const std::string& password) {
    publish::CourseGrid grid = publish::EmptyCourseGrid();
    grid[0][1] = "15";
    grid[0][2] = kCourseName;
    grid[0][3] = "Žáci";
    grid[0][6] = "3120";
    grid[0][10] = "TJ Jilemnice";
    grid[0][12] = "CZE";
    grid[1][1] = "5";
    grid[1][6] = "1480";
    return publish::CourseDocument(password, kCodex, grid);
}

Json FinishDocument(const std::string& password) {
    std::vector<std::string> rows = {
        RowText({"3", "12", kFinishName, "Žáci", "CZE", "43.90", "43.50", "1:27.40", "+0.89", "CZE", kN}),
        RowText({kN, "31", kN, kN, kN, kN, kN, kN, kN, kN}),
    };
    while (rows.size() < 10) {
        rows.push_back(RowText(Placeholders(10)));
    }
    return Required(publish::RowsDocument(password, kCodex, rows));
}

Json ResultDocument(const std::string& password) {
    std::vector<std::string> rows = {
        RowText({"1", "14", "Gruber Lukas", "Žáci", "AUT", "43.50", "43.01", "1:26.51", kN, "AUT", kN}),
        RowText({"2", "11", "Svoboda Jakub", "Žáci", "CZE", "43.12", "44.00", "1:27.12", "+0.61", "CZE", kN}),
        RowText({"3", "12", kFinishName, "Žáci", "CZE", "43.90", "43.50", "1:27.40", "+0.89", "CZE", kN}),
        RowText({"4", "13", kMarkupName, "Žáci", "CZE", "44.55", "44.20", "1:28.75", "+2.24", "CZE", kN}),
    };
    while (rows.size() < 10) {
        rows.push_back(RowText(Placeholders(10)));
    }
    rows.push_back(
        RowText({"1", "1", kStartListName, "Žákyně", "CZE", "45.23", "46.00", "1:31.23", kN, "CZE", kN}));
    rows.push_back(
        RowText({"2", "2", "Dvořáková Anna", "Žákyně", kN, "46.10", "45.88", "1:31.98", "+0.75", kN, kN}));
    rows.push_back(RowText({kN, "4", "Procházková Eliška", "Žákyně", kN, "45.55", "DNF", "DNF", kN, kN, kN}));
    while (rows.size() < 20) {
        rows.push_back(RowText(Placeholders(10)));
    }
    return Required(publish::RowsDocument(password, kCodex, rows));
}

Json MessageDocument(const std::string& text, const std::string& password) {
    return publish::MessageDocument(password, kCodex, text);
}

Json OnlineDocument(const std::string& title1, const std::string& title2, int heat,
                    const std::string& password) {
    return Required(publish::OnlineObject("12", password, std::to_string(heat), title1 + "<br>" + title2,
                                          kCodex, title1, title2));
}

Json DeleteDocument(const std::string& password) {
    return publish::DeleteObject(password);
}

publish::Outcome Post(const receiver::Receiver& server, const std::string& user, const std::string& endpoint,
                      const Json& document, const std::string& password) {
    return publish::PostDocument(server.BaseUrl(), user, password, endpoint, document,
                                 publish::TransportOptions{});
}

std::vector<Publication> WholeRace() {
    return {{"online", OnlineDocument("Zimní pohár", "Obří slalom", 2)},
            {"sync", SyncDocument()},
            {"startlist", StartListDocument()},
            {"course", CourseDocument()},
            {"finish", FinishDocument()},
            {"result", ResultDocument()},
            {"Message", MessageDocument("Vyhlášení ve 14:30")},
            {"delete", DeleteDocument()}};
}

} // namespace receivertest
