#pragma once
// The statements every mapped record and counting view shares, written once
// over a per-type description, mapping<T>, which the records' module
// specialises (orvdevice_db_map.h):
//
//   static const Table& table();                      the table T maps to
//   static std::uint32_t& id(T& object);              records: the id member
//   template <class R, class F> static void columns(R& object, F&& f);
//                                                     records: f(member) for every
//                                                     member but the id, chained, in
//                                                     column order
//   static void read(SQLite::Statement&, T& view);    views: the one row
//
// Every call runs inside a Transaction and takes its statement from the
// connection's kept ones, left reset when the call ends; SQLiteCpp
// exceptions leave as Error.
#include "kestrim7/sqlite/orm_database.h"
#include "kestrim7/sqlite/orm_error.h"
#include "kestrim7/sqlite/orm_statements.h"
#include "kestrim7/sqlite/orm_time.h"

#include <SQLiteCpp/Statement.h>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace orm {

template <class T>
struct mapping;

// Binds one member after the other from parameter `first` on.
class Binder {
public:
    Binder(SQLite::Statement& s, int first) : s_(s), index_(first) {}
    Binder& operator()(const std::string& v) { s_.bind(index_++, v); return *this; }
    Binder& operator()(std::uint32_t v) { s_.bind(index_++, v); return *this; }
    Binder& operator()(std::int32_t v) { s_.bind(index_++, v); return *this; }
    Binder& operator()(const std::optional<boost::posix_time::ptime>& v) { bind_time(s_, index_++, v); return *this; }

private:
    SQLite::Statement& s_;
    int index_;
};

// Reads one member after the other from column 0 of the current row on.
class Reader {
public:
    explicit Reader(SQLite::Statement& s) : s_(s) {}
    Reader& operator()(std::string& v) { v = column().getString(); return *this; }
    Reader& operator()(std::uint32_t& v) { v = column().getUInt(); return *this; }
    Reader& operator()(std::int32_t& v) { v = column().getInt(); return *this; }
    Reader& operator()(std::optional<boost::posix_time::ptime>& v) { v = read_time(column()); return *this; }

private:
    SQLite::Column column() { return s_.getColumn(index_++); }

    SQLite::Statement& s_;
    int index_ = 0;
};

template <class T>
void bind_columns(SQLite::Statement& s, const T& object, int first)
{
    mapping<T>::columns(object, Binder(s, first));
}

template <class T>
void read_columns(SQLite::Statement& s, T& object)
{
    Reader r(s);
    r(mapping<T>::id(object));
    mapping<T>::columns(object, r);
}

// Inserts `object`; its id is ignored (bound NULL) and replaced by the row id
// SQLite assigns.
template <class T>
void insert(Transaction& t, T& object)
{
    translated([&] {
        auto s = t.statement(mapping<T>::table().texts.insert);
        s->bind(1);
        bind_columns(*s, object, 2);
        s->exec();
        mapping<T>::id(object) = static_cast<std::uint32_t>(t.connection().getLastInsertRowid());
    });
}

// The row with `id`; Error(not_persistent) when there is none.
template <class T>
boost::shared_ptr<T> load(Transaction& t, std::uint32_t id)
{
    return translated([&] {
        auto s = t.statement(mapping<T>::table().texts.find);
        s->bind(1, id);
        if (!s->executeStep()) throw Error(Error::Kind::not_persistent, "object not persistent");
        auto object = boost::make_shared<T>();
        read_columns(*s, *object);
        return object;
    });
}

// Writes every column of `object` to the row with its id;
// Error(not_persistent) when no row has that id.
template <class T>
void update(Transaction& t, T& object)
{
    translated([&] {
        auto s = t.statement(mapping<T>::table().texts.update);
        bind_columns(*s, object, 1);
        s->bind(static_cast<int>(mapping<T>::table().columns.size()), mapping<T>::id(object));
        if (s->exec() == 0) throw Error(Error::Kind::not_persistent, "object not persistent");
    });
}

// Every row the query selects, in the order SQLite returns them.
template <class T>
std::vector<boost::shared_ptr<T>> query(Transaction& t, const Query& q)
{
    return translated([&] {
        auto s = t.statement(mapping<T>::table().texts.select + q.suffix());
        q.bind(*s);
        std::vector<boost::shared_ptr<T>> rows;
        while (s->executeStep()) {
            auto object = boost::make_shared<T>();
            read_columns(*s, *object);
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
        auto s = t.statement(mapping<T>::table().texts.erase_all + q.suffix());
        q.bind(*s);
        return s->exec();
    });
}

// The one row of a counting view over the rows the query selects.
template <class V>
V query_value(Transaction& t, const Query& q)
{
    return translated([&] {
        auto s = t.statement(mapping<V>::table().texts.count + q.suffix());
        q.bind(*s);
        V view{};
        s->executeStep();  // count(*) always yields one row
        mapping<V>::read(*s, view);
        return view;
    });
}

}  // namespace orm
