// Linked into every test: the watcher of the test's children is forked before main(), while the
// test has one thread, so that whatever the test starts, through a station, a fixture or the code
// under test, ends with the test process however that ends (TiedChildProcess.h).

#include "TiedChildProcess.h"

namespace {

[[maybe_unused]] const bool ms_watching = TiedChildProcess::watchThisProcess();

} // namespace
