#pragma once
// The statements every mapped record and counting view shares, written once
// over a per-type description, mapping<T>, which the records' module
// specialises (orvdevice_db_map.h):
//
//   static const Table& table();                      the table T maps to
//   static std::uint32_t& id(T& object);              records only: the id member
//   static void bind(SQLite::Statement&, const T&, int first);
//                                                     records only: every column but
//                                                     the id, in order, from `first`
//   static void read(SQLite::Statement&, T& object);  the current row into `object`
//
// Every call runs inside a Transaction; SQLiteCpp exceptions leave as Error.
#include "kestrim7/sqlite/orm_database.h"
#include "kestrim7/sqlite/orm_error.h"
#include "kestrim7/sqlite/orm_statements.h"

#include <SQLiteCpp/Statement.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace orm {

template <class T>
struct mapping;

// Inserts `object`; its id is ignored (bound NULL) and replaced by the row id
// SQLite assigns.
template <class T>
void insert(Transaction& t, T& object)
{
    translated([&] {
        SQLite::Statement s(t.connection(), insert_statement(mapping<T>::table()));
        s.bind(1);
        mapping<T>::bind(s, object, 2);
        s.exec();
        mapping<T>::id(object) = static_cast<std::uint32_t>(t.connection().getLastInsertRowid());
    });
}

// The row with `id`; Error(not_persistent) when there is none.
template <class T>
boost::shared_ptr<T> load(Transaction& t, std::uint32_t id)
{
    return translated([&] {
        SQLite::Statement s(t.connection(), find_statement(mapping<T>::table()));
        s.bind(1, id);
        if (!s.executeStep()) throw Error(Error::Kind::not_persistent, "object not persistent");
        auto object = boost::make_shared<T>();
        mapping<T>::read(s, *object);
        return object;
    });
}

// Writes every column of `object` to the row with its id;
// Error(not_persistent) when no row has that id.
template <class T>
void update(Transaction& t, T& object)
{
    translated([&] {
        SQLite::Statement s(t.connection(), update_statement(mapping<T>::table()));
        mapping<T>::bind(s, object, 1);
        s.bind(static_cast<int>(mapping<T>::table().columns.size()), mapping<T>::id(object));
        if (s.exec() == 0) throw Error(Error::Kind::not_persistent, "object not persistent");
    });
}

// Deletes the row with `id`; Error(not_persistent) when there is none.
template <class T>
void erase(Transaction& t, std::uint32_t id)
{
    translated([&] {
        SQLite::Statement s(t.connection(), erase_statement(mapping<T>::table()));
        s.bind(1, id);
        if (s.exec() == 0) throw Error(Error::Kind::not_persistent, "object not persistent");
    });
}

// Every row the query selects, in the order SQLite returns them.
template <class T>
std::vector<boost::shared_ptr<T>> query(Transaction& t, const Query& q)
{
    return translated([&] {
        SQLite::Statement s(t.connection(), select_statement(mapping<T>::table()) + q.suffix());
        q.bind(s);
        std::vector<boost::shared_ptr<T>> rows;
        while (s.executeStep()) {
            auto object = boost::make_shared<T>();
            mapping<T>::read(s, *object);
            rows.push_back(object);
        }
        return rows;
    });
}

// Deletes the rows the query selects; returns how many there were.
template <class T>
int erase_query(Transaction& t, const Query& q)
{
    return translated([&] {
        SQLite::Statement s(t.connection(), erase_all_statement(mapping<T>::table()) + q.suffix());
        q.bind(s);
        return s.exec();
    });
}

// The one row of a counting view over the rows the query selects.
template <class V>
V query_value(Transaction& t, const Query& q)
{
    return translated([&] {
        SQLite::Statement s(t.connection(), count_statement(mapping<V>::table()) + q.suffix());
        q.bind(s);
        V view{};
        s.executeStep();  // count(*) always yields one row
        mapping<V>::read(s, view);
        return view;
    });
}

}  // namespace orm
