#pragma once

// A folder of the test process's own, for what its statics keep (a defaults
// file for the whole process): made at the first call, removed by the test
// program's main() when the process ends, which runs no destructor of a
// static. Defined in TestMain.cpp.

#include <QString>

namespace kelo::test {

QString processScratchFolder();

}  // namespace kelo::test
