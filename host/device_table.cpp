/*
 * Loads the device table into shared records over a read-only connection. The result is all or
 * nothing: the list is emptied first and again when SQLite throws, and the exception's text
 * becomes the error. Columns are fetched by position, so the SELECT list and the getColumn numbers
 * must change together.
 */
#include "host/device_table.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <boost/make_shared.hpp>

#include <cstdlib>
#include <exception>

bool host_read_device_table(const std::string& database_path, std::vector<boost::shared_ptr<device>>* devices,
                            std::string* error)
{
    devices->clear();
    try {
        SQLite::Database db(database_path, SQLite::OPEN_READONLY);
        SQLite::Statement rows(db,
                               "SELECT \"id\", \"data_id\", \"dev_type\", \"port\", \"device_name\", \"model\", "
                               "\"device_id\", \"extra_para\", \"threshold_setting\" FROM \"device\" ORDER BY \"id\"");
        while (rows.executeStep()) {
            auto d = boost::make_shared<device>();
            // Read as 64 bits because an id such as 3000000000 exceeds a signed int; the cast
            // keeps the low 32 bits.
            d->id = static_cast<uint32_t>(rows.getColumn(0).getInt64());
            d->data_id = static_cast<uint32_t>(rows.getColumn(1).getInt64());
            // "12ab" gives 12 and "ab" gives 0.
            d->dev_type = static_cast<int32_t>(std::strtol(rows.getColumn(2).getString().c_str(), nullptr, 10));
            d->port = rows.getColumn(3).getInt();
            d->device_name = rows.getColumn(4).getString();
            d->model = rows.getColumn(5).getString();
            d->device_id = rows.getColumn(6).getString();
            d->extra_para = rows.getColumn(7).getString();
            d->threshold_setting = rows.getColumn(8).getString();
            devices->push_back(std::move(d));
        }
    } catch (const std::exception& e) {
        // Drops the rows already added before the failure.
        devices->clear();
        *error = e.what();
        return false;
    }
    return true;
}
