#pragma once
// Joins the chunks of one direction of the line into frames, whatever way
// the line cut them: a frame split across chunks waits for its rest, several
// frames in one chunk come out one by one. Nothing is dropped: bytes that do
// not start a frame come out as garbage, and a frame whose rest never comes
// as a cut frame.
//
// A frame is 5A A5, a length byte of at least 3, a command 0x80 to 0x83, then
// as many bytes as the length says. A header with a shorter length or
// another command is garbage up to the next 5A A5. A frame still waiting for
// its rest is cut when the next chunk starts with such a header, or when the
// capture ends: frame data may hold 5A A5 itself (the clock and page
// commands do), so only a chunk boundary is taken as a sign of a lost rest.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace linedecode {

struct Piece {
    enum class Kind { Frame, Garbage, Cut };
    Kind kind;
    std::vector<uint8_t> bytes;
    size_t chunk;  // index of the chunk the first byte came in
};

class FrameSplitter {
public:
    // Takes chunk number `chunk` and appends every piece it completes.
    void feed(const uint8_t* bytes, size_t size, size_t chunk, std::vector<Piece>* out);
    // The capture has ended: whatever is held comes out.
    void finish(std::vector<Piece>* out);

    // 5A A5, a length of at least 3 and a known command at `bytes`.
    static bool starts_frame(const uint8_t* bytes, size_t size);

private:
    void drain(std::vector<Piece>* out);
    // Everything held, as a cut frame when it starts with a header, else as garbage.
    void flush(std::vector<Piece>* out);
    void take(Piece::Kind kind, size_t count, std::vector<Piece>* out);
    size_t held() const { return held_.size() - at_; }
    // 5A A5 at held byte `i`.
    bool header_at(size_t i) const;
    // Where garbage that starts before held byte `from` ends: the next 5A A5, else the end.
    size_t garbage_end(size_t from) const;

    std::vector<uint8_t> held_;
    std::vector<size_t> chunk_of_;  // per byte of held_
    size_t at_ = 0;                 // bytes of held_ already taken
};

}  // namespace linedecode
