#pragma once
// One reply of a Redis server, as RedisSyncClient::command hands it back.
#include <string>
#include <utility>

class RedisReply {
public:
    enum class Kind {
        Nil,    // the key does not exist (RESP null bulk string or null array)
        Error,  // the server refused the command; text() is its message
        Text,   // bulk or status string (its bytes), integer (decimal), array (empty text)
    };

    RedisReply() = default;
    RedisReply(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    bool isNull() const { return kind_ == Kind::Nil; }
    bool isError() const { return kind_ == Kind::Error; }
    // The reply's bytes, binary-safe; empty for Nil.
    const std::string& toString() const { return text_; }

private:
    Kind kind_ = Kind::Nil;
    std::string text_;
};
