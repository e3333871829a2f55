#pragma once
// MODELO_REPORTE of the server's INI file: which hour columns the
// attendance report carries (0 early and late columns, 1 the excess
// column, any other value neither). The file is read as plain NAME=value
// lines: the first line whose name matches (without regard to case)
// counts, sections play no part. A missing file or key, or a value that is
// not a whole number, gives 0. Read anew for every report request.
// Any thread.

#include <filesystem>

namespace server::staff {

int readReportModel(const std::filesystem::path& iniFile);

}  // namespace server::staff
