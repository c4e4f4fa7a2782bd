/*
 * Describes each table as a name with ordered column and type pairs, and reads single-number query
 * results. Entries pair by position with the member lists in the header, the id standing first, so
 * a column added, removed or moved here needs the same change there. The count readers use no
 * member list and take their value from the first result column.
 */
#include "kestrim7/sqlite/orvdevice_db_map.h"

namespace orm {

namespace {

// SQLite makes an INTEGER PRIMARY KEY the rowid itself. AUTOINCREMENT also keeps old ids from
// returning: after rows 1 to 5, deleting 5 still makes the next insert 6.
const char* const kId = "INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT";

}  // namespace

const Table& device_table()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. SQLite does not enforce varchar lengths: a longer value is stored whole.
    static const Table table{"device",
                             {{"id", kId},
                              {"dev_type", "TEXT NOT NULL"},
                              {"port", "INTEGER NOT NULL"},
                              {"model", "varchar(30) NOT NULL"},
                              {"extra_para", "varchar(500) NOT NULL"},
                              {"threshold_setting", "TEXT NOT NULL"},
                              {"added_by", "varchar(128) NOT NULL"},
                              {"device_id", "varchar(5) NOT NULL"},
                              {"rid", "varchar(20) NOT NULL"},
                              {"device_vendor", "varchar(128) NOT NULL"},
                              {"batch_no", "varchar(128) NOT NULL"},
                              {"data_id", "INTEGER NOT NULL"},
                              {"device_name", "varchar(128) NOT NULL"},
                              {"name", "varchar(128) NOT NULL"},
                              {"is_uploadB", "INTEGER NOT NULL"},
                              {"auth_password", "varchar(50) NOT NULL"},
                              {"bind_door_user", "TEXT NOT NULL"},
                              {"SO_OutputCapacity", "varchar(255) NOT NULL"},
                              {"SO_OutputUnit", "varchar(255) NOT NULL"},
                              {"SDoorAuthData", "TEXT NOT NULL"},
                              {"door_config", "TEXT NOT NULL"}}};
    return table;
}

const Table& alert_table()
{
    // The four times alone are declared NULL. No column has a default, so an insert must supply
    // every other value except id.
    static const Table table{"alert",
                             {{"id", kId},
                              {"data_id", "INTEGER NOT NULL"},
                              {"level", "INTEGER NOT NULL"},
                              {"signal_name", "varchar(50) NOT NULL"},
                              {"signal_id", "varchar(20) NOT NULL"},
                              {"subject", "varchar(500) NOT NULL"},
                              {"signal_index", "INTEGER NOT NULL"},
                              {"status", "INTEGER NOT NULL"},
                              {"end_status", "INTEGER NOT NULL"},
                              {"added_datetime", "DATETIME NULL"},
                              {"restore_datetime", "DATETIME NULL"},
                              {"upload_added_datetime", "DATETIME NULL"},
                              {"upload_restore_datetime", "DATETIME NULL"}}};
    return table;
}

const Table& config_table()
{
    static const Table table{"config", {{"id", kId}, {"key", "varchar(30) NOT NULL"}, {"value", "varchar(500) NOT NULL"}}};
    return table;
}

// An SQL NULL reads as 0, and a count of 65,537 comes out as 1.
void mapping<protocol_count>::read(SQLite::Statement& s, protocol_count& v)
{
    // Truncation to 16 bits is the view's documented width.
    v.count = static_cast<std::uint16_t>(s.getColumn(0).getInt64());
}

void mapping<alert_counts>::read(SQLite::Statement& s, alert_counts& v)
{
    // Keeps the low 32 bits, so counts up to 4,294,967,295 pass unchanged.
    v.count = static_cast<std::uint32_t>(s.getColumn(0).getInt64());
}

}  // namespace orm
