/*
 * Compares the SQL text built from the config, device and alert table descriptions with literal
 * strings, without opening a database. Each statement case holds a function that builds the text
 * and the text expected from it; cases with a condition append the suffix of an orm::Query to a
 * base statement. A second table of cases feeds raw clauses to Query::native and checks when a
 * WHERE is put in front. The comparison is exact, so column order, quoting and spacing are all
 * part of what is checked.
 */
#include "kestrim7/sqlite/orm_statements.h"

#include "kestrim7/sqlite/orvdevice_db_map.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// One statement to build and its exact text. As `build` is a function, the statement is made when
// its test runs and not while the table of cases is set up.
struct StatementCase {
    const char* name;
    std::function<std::string()> build;
    std::string expected;
};

// GoogleTest finds this overload by the argument's type and shows the case name in its messages,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.name; }

class StatementText : public ::testing::TestWithParam<StatementCase> {};

TEST_P(StatementText, IsExactly) { EXPECT_EQ(GetParam().build(), GetParam().expected); }

// Column list shared by the find and select cases of the device table. Here each column carries
// its table name, while INSERT and the SET part of UPDATE use the bare column name. A column added
// to the mapping has to be added here and in the literal INSERT and UPDATE texts, at the same
// position.
const char* const kDeviceColumns =
    "\"device\".\"id\", \"device\".\"dev_type\", \"device\".\"port\", \"device\".\"model\", "
    "\"device\".\"extra_para\", \"device\".\"threshold_setting\", \"device\".\"added_by\", "
    "\"device\".\"device_id\", \"device\".\"rid\", \"device\".\"device_vendor\", \"device\".\"batch_no\", "
    "\"device\".\"data_id\", \"device\".\"device_name\", \"device\".\"name\", \"device\".\"is_uploadB\", "
    "\"device\".\"auth_password\", \"device\".\"bind_door_user\", \"device\".\"SO_OutputCapacity\", "
    "\"device\".\"SO_OutputUnit\", \"device\".\"SDoorAuthData\", \"device\".\"door_config\"";
const char* const kAlertColumns =
    "\"alert\".\"id\", \"alert\".\"data_id\", \"alert\".\"level\", \"alert\".\"signal_name\", "
    "\"alert\".\"signal_id\", \"alert\".\"subject\", \"alert\".\"signal_index\", \"alert\".\"status\", "
    "\"alert\".\"end_status\", \"alert\".\"added_datetime\", \"alert\".\"restore_datetime\", "
    "\"alert\".\"upload_added_datetime\", \"alert\".\"upload_restore_datetime\"";

// Adds no space of its own: a suffix that isn't empty begins with one, and a default Query has an
// empty suffix, so the plain count cases end right after the table name.
std::string with(std::string base, const orm::Query& q) { return base + q.suffix(); }

// The id is the first placeholder of an INSERT but the last of an UPDATE, where it stands in the
// WHERE clause, so the two statements need their values in a different order. Values given to
// Query::equal, such as "k" or 3, don't show in the text; a question mark takes their place.
const StatementCase kStatements[] = {
    {"ConfigInsert", [] { return orm::insert_statement(orm::config_table()); },
     "INSERT INTO \"config\" (\"id\", \"key\", \"value\") VALUES (?, ?, ?)"},
    {"ConfigFind", [] { return orm::find_statement(orm::config_table()); },
     "SELECT \"config\".\"id\", \"config\".\"key\", \"config\".\"value\" FROM \"config\" WHERE \"config\".\"id\"=?"},
    {"ConfigUpdate", [] { return orm::update_statement(orm::config_table()); },
     "UPDATE \"config\" SET \"key\"=?, \"value\"=? WHERE \"id\"=?"},
    {"ConfigErase", [] { return orm::erase_statement(orm::config_table()); }, "DELETE FROM \"config\" WHERE \"id\"=?"},
    {"ConfigQueryByKey",
     [] { return with(orm::select_statement(orm::config_table()), orm::Query::equal(orm::config_table(), "key", "k")); },
     "SELECT \"config\".\"id\", \"config\".\"key\", \"config\".\"value\" FROM \"config\" WHERE \"config\".\"key\"=?"},

    {"DeviceInsert", [] { return orm::insert_statement(orm::device_table()); },
     "INSERT INTO \"device\" (\"id\", \"dev_type\", \"port\", \"model\", \"extra_para\", \"threshold_setting\", "
     "\"added_by\", \"device_id\", \"rid\", \"device_vendor\", \"batch_no\", \"data_id\", \"device_name\", \"name\", "
     "\"is_uploadB\", \"auth_password\", \"bind_door_user\", \"SO_OutputCapacity\", \"SO_OutputUnit\", "
     "\"SDoorAuthData\", \"door_config\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
    {"DeviceFind", [] { return orm::find_statement(orm::device_table()); },
     std::string("SELECT ") + kDeviceColumns + " FROM \"device\" WHERE \"device\".\"id\"=?"},
    {"DeviceQueryByLine",
     [] { return with(orm::select_statement(orm::device_table()), orm::Query::native("ORDER BY id LIMIT 1 OFFSET 4")); },
     std::string("SELECT ") + kDeviceColumns + " FROM \"device\" ORDER BY id LIMIT 1 OFFSET 4"},
    {"DeviceUpdate", [] { return orm::update_statement(orm::device_table()); },
     "UPDATE \"device\" SET \"dev_type\"=?, \"port\"=?, \"model\"=?, \"extra_para\"=?, \"threshold_setting\"=?, "
     "\"added_by\"=?, \"device_id\"=?, \"rid\"=?, \"device_vendor\"=?, \"batch_no\"=?, \"data_id\"=?, "
     "\"device_name\"=?, \"name\"=?, \"is_uploadB\"=?, \"auth_password\"=?, \"bind_door_user\"=?, "
     "\"SO_OutputCapacity\"=?, \"SO_OutputUnit\"=?, \"SDoorAuthData\"=?, \"door_config\"=? WHERE \"id\"=?"},
    {"DeviceErase", [] { return orm::erase_statement(orm::device_table()); }, "DELETE FROM \"device\" WHERE \"id\"=?"},
    {"DeviceEraseById",
     [] { return with(orm::erase_all_statement(orm::device_table()), orm::Query::equal(orm::device_table(), "id", 3)); },
     "DELETE FROM \"device\" WHERE \"device\".\"id\"=?"},
    {"DeviceCount", [] { return with(orm::count_statement(orm::device_table()), orm::Query()); },
     "SELECT count(*) FROM \"device\""},
    {"DeviceCountByModel",
     [] {
         return with(orm::count_statement(orm::device_table()), orm::Query::equal(orm::device_table(), "model", "m"));
     },
     "SELECT count(*) FROM \"device\" WHERE \"device\".\"model\"=?"},

    {"AlertInsert", [] { return orm::insert_statement(orm::alert_table()); },
     "INSERT INTO \"alert\" (\"id\", \"data_id\", \"level\", \"signal_name\", \"signal_id\", \"subject\", "
     "\"signal_index\", \"status\", \"end_status\", \"added_datetime\", \"restore_datetime\", "
     "\"upload_added_datetime\", \"upload_restore_datetime\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"},
    {"AlertFind", [] { return orm::find_statement(orm::alert_table()); },
     std::string("SELECT ") + kAlertColumns + " FROM \"alert\" WHERE \"alert\".\"id\"=?"},
    {"AlertQueryPage",
     [] { return with(orm::select_statement(orm::alert_table()), orm::Query::native("order by id desc limit 0,9")); },
     std::string("SELECT ") + kAlertColumns + " FROM \"alert\" order by id desc limit 0,9"},
    {"AlertUpdate", [] { return orm::update_statement(orm::alert_table()); },
     "UPDATE \"alert\" SET \"data_id\"=?, \"level\"=?, \"signal_name\"=?, \"signal_id\"=?, \"subject\"=?, "
     "\"signal_index\"=?, \"status\"=?, \"end_status\"=?, \"added_datetime\"=?, \"restore_datetime\"=?, "
     "\"upload_added_datetime\"=?, \"upload_restore_datetime\"=? WHERE \"id\"=?"},
    {"AlertErase", [] { return orm::erase_statement(orm::alert_table()); }, "DELETE FROM \"alert\" WHERE \"id\"=?"},
    {"AlertCount", [] { return with(orm::count_statement(orm::alert_table()), orm::Query()); },
     "SELECT count(*) FROM \"alert\""},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Mapping, StatementText, ::testing::ValuesIn(kStatements),
                         [](const auto& info) { return std::string(info.param.name); });

// A raw clause and the suffix it must turn into, leading space included.
struct ClauseCase {
    const char* clause;
    const char* suffix;
};

// The quotes keep the empty clause visible in a message.
void PrintTo(const ClauseCase& c, std::ostream* os) { *os << '"' << c.clause << '"'; }

class NativeClause : public ::testing::TestWithParam<ClauseCase> {};

// A clause that opens with a known keyword gets just a leading space, and its own spelling and
// case are kept. Other text that isn't empty is taken as a condition and gets " WHERE " in front.
TEST_P(NativeClause, KeywordsInAnyCaseStayUnchangedOtherTextIsACondition)
{
    EXPECT_EQ(orm::Query::native(GetParam().clause).suffix(), GetParam().suffix);
}

// The keyword has to match as a whole word: "limit 3" passes unchanged, but "limited=1" becomes "
// WHERE limited=1". In the same way "ordered=1" is a condition, although it starts with the
// letters of "order". A keyword with nothing after it, as in "WHERE", still counts as one, and an
// empty clause stays empty without a leading space.
const ClauseCase kClauses[] = {
    {"", ""},
    {"order by id limit 9,9", " order by id limit 9,9"},
    {"ORDER BY id DESC LIMIT 1 OFFSET 0", " ORDER BY id DESC LIMIT 1 OFFSET 0"},
    {"Order By id", " Order By id"},
    {"order\tby id", " WHERE order\tby id"},  // not the keyword: a tab inside it
    {"where id=1", " where id=1"},
    {"WHERE", " WHERE"},
    {"group by model", " group by model"},
    {"HAVING count(*) > 1", " HAVING count(*) > 1"},
    {"limit 3", " limit 3"},
    {"id=1", " WHERE id=1"},
    {"ordered=1", " WHERE ordered=1"},
    {"limited=1", " WHERE limited=1"},
    {"\"device\".\"model\"=?", " WHERE \"device\".\"model\"=?"},
};

// No name function is given, so GoogleTest numbers these cases from 0; the clauses hold spaces and
// symbols that a test name can't contain. Inserting a case in the middle therefore renumbers the
// ones after it.
INSTANTIATE_TEST_SUITE_P(Clauses, NativeClause, ::testing::ValuesIn(kClauses));

}  // namespace
