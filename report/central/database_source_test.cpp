// The report on the central database against a real PostgreSQL server filled by the real collector from
// real tables of three offices (Czech names, rows edited and deleted, timing records): tivora-report's
// exports and protocols from the database are those of each office's table, and a person's history
// follows them across the offices.
#include "central/test_server.h"
#include "report/central/database_source.h"
#include "report/command_line.h"
#include "report/report_error.h"
#include "results/results_table.h"
#include "storage/dataset.h"
#include "storage/test_support.h"
#include "sync/collector.h"
#include "sync/test_tables.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace report::database {
namespace {

using central::testing::runCommand;
using central::testing::TestServer;

struct Office
{
    std::string name;
    std::string role;
    int station;
    std::string birthDate; // the date the shared person was tested here
};

const std::vector<Office> kOffices = {
    {"Brno", "sync_brno", 2, "15.06.2025"},
    {"Ústí nad Labem", "sync_usti", 5, " 7.12.2026"},
    {"Plzeň", "sync_plzen", 7, "1.3.2024"},
};
constexpr int kTestsPerTable = 6;
constexpr std::uint32_t kPersonRecord = 4; // the record of each table the shared person was tested as

std::string stationName(const Office& office)
{
    return "Stanice " + std::to_string(office.station);
}

class ReportOnDatabaseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new storage::testing::TempDir();
        s_database = server().createDatabase();
        server()
            .connect(s_database)
            ->run("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = "
                  "'report_reader') THEN CREATE ROLE report_reader LOGIN IN ROLE "
                  "tivora_report; END IF; END $$;");
        for (const Office& office : kOffices) {
            server().addOffice(s_database, office.name, office.role);
            const std::string folder = tableFolder(office);
            std::filesystem::create_directories(folder);
            for (int sequence = 1; sequence <= kTestsPerTable; ++sequence) {
                collection::testing::storeTest(folder, office.station, sequence);
            }
            collect(office);
            edit(office);
            collect(office);
        }
    }

    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }

    static TestServer& server() { return TestServer::shared(); }
    static std::string tableFolder(const Office& office) { return s_dir->path(office.role) + "/"; }
    static std::string table(const Office& office) { return tableFolder(office) + "tivora4.DBF"; }
    static std::string conninfo() { return server().conninfo(s_database, "report_reader"); }

    static void collect(const Office& office)
    {
        collection::CollectorSettings settings;
        settings.connection.conninfo = server().conninfo(s_database, office.role);
        settings.office = office.name;
        settings.folders = {{stationName(office), tableFolder(office)}};
        settings.host = "test";
        collection::Collector collector(settings, [](const std::string&) {});
        ASSERT_TRUE(collector.collectOnce());
    }

    // Record 2 renamed, record 3 deleted, record 4 the shared person on the office's date, as the
    // browser does it.
    static void edit(const Office& office)
    {
        storage::Dataset browser;
        browser.setDirectory(tableFolder(office));
        results::configureResultsTable(browser);
        browser.open();
        browser.goToRecord(2);
        browser.setValue(results::kSurname, std::string("Šťastná"));
        browser.post();
        browser.goToRecord(kPersonRecord);
        browser.setValue(results::kBirthNumber1, std::string("855512"));
        browser.setValue(results::kBirthNumber2, std::string("3456"));
        browser.setValue(results::kDate, office.birthDate);
        browser.post();
        browser.goToRecord(3);
        browser.deleteRow();
        browser.close();
    }

    static std::uint64_t testId(const Office& office, std::uint32_t record)
    {
        return static_cast<std::uint64_t>(server()
                                              .connect(s_database)
                                              ->exec("SELECT test_id FROM tivora.current_tests WHERE office = $1 "
                                                     "AND record_no = $2",
                                                     {office.name, std::to_string(record)})
                                              .integer(0, 0));
    }

    // Runs tivora-report; returns its exit status, its output and errors in `output`.
    static int report(std::vector<std::string> args, std::string* output = nullptr)
    {
        args.insert(args.begin(), TIVORA_REPORT);
        std::string ignored;
        return runCommand(args, output ? output : &ignored);
    }

    static std::string pdfText(const std::string& pdf)
    {
        std::string text;
        EXPECT_EQ(runCommand({"pdftotext", "-layout", pdf, "-"}, &text), 0) << text;
        return text;
    }

    static storage::testing::TempDir* s_dir;
    static std::string s_database;
};

storage::testing::TempDir* ReportOnDatabaseTest::s_dir = nullptr;
std::string ReportOnDatabaseTest::s_database;

TEST_F(ReportOnDatabaseTest, ExportsOfEachOfficeEqualItsTablesCellForCell)
{
    for (const Office& office : kOffices) {
        for (const std::string format : {"csv", "trials", "xlsx"}) {
            const std::string suffix = format == "xlsx" ? ".xlsx" : ".csv";
            const std::string fromTable = s_dir->path(office.role + "-table-" + format + suffix);
            const std::string fromDatabase = s_dir->path(office.role + "-database-" + format + suffix);
            std::string output;
            ASSERT_EQ(report({"export", table(office), "--format", format, "--output", fromTable}, &output), kExitOk)
                << output;
            ASSERT_EQ(report({"export", "--database", conninfo(), "--office", office.name, "--format", format,
                              "--output", fromDatabase},
                             &output),
                      kExitOk)
                << output;
            EXPECT_EQ(runCommand({"/usr/bin/python3", COMPARE_EXPORTS, format == "xlsx" ? "xlsx" : "csv", fromTable,
                                  fromDatabase, office.name, stationName(office)},
                                 &output),
                      0)
                << office.name << " " << format << ": " << output;
        }
    }
    // The table's export: the edited row as edited, the deleted one not there.
    const std::string csv = storage::testing::readAll(s_dir->path("sync_brno-database-csv.csv"));
    EXPECT_NE(csv.find("Šťastná"), std::string::npos);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), kTestsPerTable); // the header, and one row deleted
}

TEST_F(ReportOnDatabaseTest, FiltersChooseAmongTheOfficesTests)
{
    DatabaseSource source(conninfo());
    const auto ids = [&](const TestFilter& filter) {
        std::string seen;
        source.forEach(filter, [&](const SourcedTest& test) {
            seen += test.office + ":" + std::to_string(test.test.identity.record) + " ";
        });
        return seen;
    };
    TestFilter all;
    EXPECT_EQ(ids(all),
              "Brno:1 Brno:2 Brno:4 Brno:5 Brno:6 Plzeň:1 Plzeň:2 Plzeň:4 Plzeň:5 Plzeň:6 "
              "Ústí nad Labem:1 Ústí nad Labem:2 Ústí nad Labem:4 Ústí nad Labem:5 Ústí nad Labem:6 ");
    TestFilter station;
    station.station = "Stanice 7";
    EXPECT_EQ(ids(station), "Plzeň:1 Plzeň:2 Plzeň:4 Plzeň:5 Plzeň:6 ");
    TestFilter person;
    person.person = "8555123456";
    EXPECT_EQ(ids(person), "Plzeň:4 Brno:4 Ústí nad Labem:4 "); // by date
    TestFilter period;
    period.from = CalendarDate {2025, 1, 1};
    period.to = CalendarDate {2025, 12, 31};
    EXPECT_EQ(ids(period), "Brno:4 ");
    TestFilter nowhere;
    nowhere.office = "Ostrava";
    EXPECT_EQ(ids(nowhere), "");
    int calls = 0;
    EXPECT_THROW(source.forEach(
                     all, [](const SourcedTest&) {}, [&](std::uint64_t, std::uint64_t) { return ++calls > 5; }),
                 Cancelled);
    EXPECT_THROW(source.read(testId(kOffices[0], 1) + 100000), ReportError);
}

TEST_F(ReportOnDatabaseTest, AProtocolHasTheNumbersOfItsTablesAndAHistoryAcrossOffices)
{
    const Office& brno = kOffices[0];
    const std::string fromTable = s_dir->path("table.pdf");
    const std::string fromDatabase = s_dir->path("database.pdf");
    std::string output;
    ASSERT_EQ(report({"protocol", table(brno), "--row", "1", "--output", fromTable}, &output), kExitOk) << output;
    ASSERT_EQ(report({"protocol", "--database", conninfo(), "--test", std::to_string(testId(brno, 1)), "--output",
                      fromDatabase},
                     &output),
              kExitOk)
        << output;
    // Every number on the page but the time it was made and the place named at its foot.
    const auto numbers = [](const std::string& text) {
        static const std::regex made(
            "\\d+\\.\\s*\\d+\\.\\s*\\d{4}\\s+\\d+:\\d+|Stanice \\d+|záznam č\\. \\d+|tivora4\\.DBF");
        const std::string kept = std::regex_replace(text, made, "");
        static const std::regex number("[0-9]+([.,][0-9]+)?");
        std::string all;
        for (auto it = std::sregex_iterator(kept.begin(), kept.end(), number); it != std::sregex_iterator(); ++it) {
            all += it->str() + " ";
        }
        return all;
    };
    const std::string tableText = pdfText(fromTable);
    const std::string databaseText = pdfText(fromDatabase);
    EXPECT_GT(numbers(tableText).size(), 100U) << tableText;
    EXPECT_EQ(numbers(tableText), numbers(databaseText)) << tableText << "\n----\n" << databaseText;

    // The person tested at three offices: every test in order, each named by its office.
    DatabaseSource source(conninfo());
    const Office& usti = kOffices[1];
    const SourcedTest latest = source.read(testId(usti, kPersonRecord));
    const std::vector<HistoryPoint> history = source.history(latest, {}, DateOrder::DayMonth, 2026);
    ASSERT_EQ(history.size(), 3U);
    EXPECT_EQ(history[0].place + " " + history[1].place + " " + history[2].place, "Plzeň Brno Ústí nad Labem");
    EXPECT_TRUE(history[2].current);
    for (const HistoryPoint& point : history) {
        EXPECT_TRUE(point.mean && point.median) << point.place;
    }
    const std::string pdf = s_dir->path("history.pdf");
    ASSERT_EQ(
        report({"protocol", "--database", conninfo(), "--test", std::to_string(latest.id), "--output", pdf}, &output),
        kExitOk)
        << output;
    const std::string text = pdfText(pdf);
    const std::size_t plzen = text.find("1.3.2024 Plzeň");
    const std::size_t brnoAt = text.find("15.6.2025 Brno");
    const std::size_t ustiAt = text.find("7.12.2026 Ústí nad Labem");
    EXPECT_TRUE(plzen != std::string::npos && brnoAt != std::string::npos && ustiAt != std::string::npos) << text;
    EXPECT_TRUE(plzen < brnoAt && brnoAt < ustiAt) << text;
}

TEST_F(ReportOnDatabaseTest, APasswordOnTheCommandLineOrAServerAwayIsSaidClearly)
{
    const std::string out = s_dir->path("refused.csv");
    const struct
    {
        std::string conninfo;
        int exit;
        std::string says;
    } cases[] = {
        {conninfo() + " password=secret", kExitUsage, "holds a password: give it in the password file"},
        {"postgresql://report_reader:secret@127.0.0.1:" + std::to_string(server().port()) + "/" + s_database,
         kExitUsage, "holds a password"},
        {"host=127.0.0.1 port=1 dbname=tivora user=report_reader connect_timeout=3", kExitFailure,
         "tivora-report: Cannot connect to the database"},
        {server().conninfo(s_database, "sync_brno"), kExitFailure, "permission denied"},
        {server().conninfo("postgres", "postgres"), kExitFailure, "holds no collection of tests"},
    };
    for (const auto& test : cases) {
        std::string output;
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(report({"export", "--database", test.conninfo, "--format", "csv", "--output", out}, &output),
                  test.exit)
            << output;
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(15));
        EXPECT_NE(output.find(test.says), std::string::npos) << output;
        EXPECT_EQ(output.find("secret"), std::string::npos) << output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace report::database
