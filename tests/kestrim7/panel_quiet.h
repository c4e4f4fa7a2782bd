#pragma once
// Waiting for a drawing on a running unit to finish.
#include "tests/kestrim7/unit_fixture.h"

namespace testsupport {

// A drawing that has begun is complete once the line is quiet.
inline void wait_drawn(Unit& unit)
{
    unit.wait_line_quiet(false);
}

}  // namespace testsupport
