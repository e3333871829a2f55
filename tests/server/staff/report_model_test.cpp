// MODELO_REPORTE as the attendance report reads it from the server's INI.
#include "server/staff/report_model.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/server/core/testing/core_test_support.h"

namespace server::staff {
namespace {

// Writes small INI texts to one file and expects readReportModel to take the number from the first
// MODELO_REPORTE line, in any section and letter case, and to answer 0 when the key is missing,
// empty or not a number, or when there is no file to read.
TEST(ReportModel, ReadFromTheFirstMatchingLineOfTheIniFile) {
    server::core::testing::TempFolder folder;
    const auto ini = folder.path() / "Server.INI";
    const struct {
        const char* content;
        int model;
    } cases[] = {
        {"[Companies]\r\nA=EMP1\r\nMODELO_REPORTE=1\r\n", 1},
        {"[EMP1]\r\nName=Central\r\n[Otra]\r\nmodelo_reporte = 1 \r\n", 1},
        {"MODELO_REPORTE=0\nMODELO_REPORTE=1\n", 0},
        {"MODELO_REPORTE=2", 2},
        {"MODELO_REPORTE=uno\r\n", 0},
        {"MODELO_REPORTE=\r\n", 0},
        {"MODELO_REPORTE_X=1\r\n", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        // Binary mode keeps the line endings exactly as the case spells them, and the temporary
        // stream closes at the semicolon, so the text is on disk before it is read.
        std::ofstream(ini, std::ios::binary | std::ios::trunc) << c.content;
        EXPECT_EQ(readReportModel(ini), c.model) << c.content;
    }
    EXPECT_EQ(readReportModel(folder.path() / "Missing.INI"), 0);
    EXPECT_EQ(readReportModel({}), 0);
}

}  // namespace
}  // namespace server::staff
