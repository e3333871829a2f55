// The worker limit read from Conn.INI: accepted values and everything that
// falls back to 20.
#include "server/core/engine/worker_limit.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/server/core/testing/core_test_support.h"

namespace server::core {
namespace {

// A value counts only when it is a whole number of at least 1 under MaxProcesess in the Connection
// section. Section and key match in any letter case, with spaces around the equals sign and CRLF
// line ends allowed. A number with trailing text, such as 12x, is refused whole instead of being
// read as 12, and 99999999999, too large for a 32-bit int, gives 20 as well.
TEST(WorkerLimit, ReadFromConnIni) {
    struct Case {
        const char* content;  // nullptr: no file
        int limit;
    };
    const Case cases[] = {
        {"[Connection]\nMaxProcesess=7\n", 7},
        {"[connection]\r\nmaxprocesess = 3\r\n", 3},
        {"[Connection]\nMaxProcesess=1\n", 1},
        {"[Connection]\nMaxProcesess=200\n", 200},
        {nullptr, 20},
        {"", 20},
        {"[Other]\nMaxProcesess=7\n", 20},
        {"[Connection]\nMaxProcesess=0\n", 20},
        {"[Connection]\nMaxProcesess=-5\n", 20},
        {"[Connection]\nMaxProcesess=abc\n", 20},
        {"[Connection]\nMaxProcesess=12x\n", 20},
        {"[Connection]\nMaxProcesess=\n", 20},
        {"[Connection]\nMaxProcesess=99999999999\n", 20},
    };
    testing::TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        const auto path = folder.path() / ("Conn" + std::to_string(n++) + ".INI");
        // The null case leaves its path without a file, and binary mode keeps the CRLF bytes as
        // written.
        if (c.content) std::ofstream(path, std::ios::binary) << c.content;
        EXPECT_EQ(readWorkerLimit(path), c.limit) << (c.content ? c.content : "(no file)");
    }
}

TEST(WorkerLimit, ConfiguredValuesBelowOneGiveTheDefault) {
    EXPECT_EQ(normaliseWorkerLimit(0), 20);
    EXPECT_EQ(normaliseWorkerLimit(-1), 20);
    EXPECT_EQ(normaliseWorkerLimit(1), 1);
    EXPECT_EQ(normaliseWorkerLimit(64), 64);
}

}  // namespace
}  // namespace server::core
