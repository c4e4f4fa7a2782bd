#pragma once
// Frames of the panel line, made from the screen map for the structure-aware
// mutators of the dispatcher's and the frame reader's targets: what the
// panel reports for every touch key, number input and text input of the
// map, the internal frames of the tick and process threads, and the
// controller's writes and reads with the panel's acknowledgements and
// replies. Each frame has a header, a length that fits, a command and an
// address; a few are off on purpose (a length or a word count that lies).
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace panelframes {

using Frame = std::vector<uint8_t>;
using Random = std::minstd_rand;

// Pages the screen map draws (the page byte of the dispatcher's inputs).
const std::vector<uint16_t>& map_pages();

// One frame that the panel or the controller's own threads hand to the
// dispatcher: a key, a number or a text entered, a tick status or a
// process result. At most 255 bytes.
Frame dispatcher_frame(Random& random);

// One tick status of the tick thread, as dispatcher_frame makes them.
Frame tick_frame(Random& random);

// One frame that crosses the line in either direction: the dispatcher's
// frames, the panel's acknowledgements and read replies, and the
// controller's writes and reads.
Frame line_frame(Random& random);

// Lets libFuzzer's own byte mutation change a frame in place, keeping its
// length byte true to its size (at most `max_size` bytes).
void mutate_bytes(Frame& frame, size_t max_size);

}  // namespace panelframes
